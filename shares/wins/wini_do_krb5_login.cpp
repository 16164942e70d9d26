// The Kerberos login of the join account: the configuration, the controller's time and
// "kinit" with the password on its standard input.
#include <string>

#include "join_int.hpp"
#include "vlib/log.h"

namespace {

const char kFunc[] = "WINIDoKrb5Login";

/* The first error line cut before its last two characters (never below nothing), and
 * cut at a control character so that it stays one line of the state file. */
std::string KinitMessage(const std::string &err)
{
    size_t nl = err.find('\n');
    size_t len = nl == std::string::npos ? err.size() : nl + 1;
    std::string text = err.substr(0, len >= 2 ? len - 2 : 0);
    for (size_t i = 0; i < text.size(); i++) {
        if ((unsigned char)text[i] < 0x20 || text[i] == 0x7F) {
            text.resize(i);
            break;
        }
    }
    return text;
}

int Login(const VELMWINJOIN &join, int useList)
{
    for (int attempt = 0; attempt < 2; attempt++) {
        const bool secondDue = attempt == 0 && useList == 1;
        if (WINICreateKrb5Conf(&join, useList, attempt == 0 ? 1 : 0) != 1) {
            VLOG_ERR("can't create krb5 conf");
            VELMWinState1Set(kFunc, velm::kErrSystem);
            return -1;
        }
        velm::RunTool({velm::kSyncDcTime, join.szRealm}, nullptr, -1, nullptr);
        const std::string principal = std::string(join.szUser) + "@" + join.szRealm;
        const std::string password = join.szPassword;
        std::string err;
        velm::ToolIo io;
        io.input = &password;
        io.err = &err;
        /* The ticket only proves the account: it is never kept, and no file at the tool's
         * default cache name in /tmp, which another user can take first, stops the login. */
        io.env = {"KRB5CCNAME=MEMORY:velm-join"};
        int status = velm::RunToolIo({velm::kKinit, principal}, io);
        if (status < 0) {
            VLOG_ERR("%s fail", velm::kKinit);
            VELMWinState1Set(kFunc, velm::kErrSystem);
            VLIB_ERR(VLIB_ERR_CHILD);
            return -1;
        }
        if (err.empty() && status == 0) {
            VLOG(LOG_INFO, "kinit success");
            return 0;
        }
        if (secondDue)
            continue;
        /* A failure without an error line still fails: it is never taken for a login. */
        std::string message = err.empty() ? velm::kErrSystem : KinitMessage(err);
        VLOG_ERR("kinit failed %s", message.c_str());
        VELMWinState1Set(kFunc, message.c_str());
        VLIB_ERR(VLIB_ERR_CHILD);
        return -1;
    }
    return -1;
}

}  // namespace

int WINIDoKrb5Login(const VELMWINJOIN *pJoin, int useList)
{
    VLIB_CHECK_ARG(nullptr != pJoin, -1);
    if (!pJoin->szPassword || !velm::JoinUserValid(pJoin->szUser)) {
        VLOG_ERR("krb5 login: bad parameters");
        VELMWinState1Set(kFunc, velm::kErrSystem);
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    return velm::NoThrow([&] { return Login(*pJoin, useList); });
}
