// The stored domain account, read back from "net getauthuser". Its values are never
// logged.
#include <string.h>

#include "vlib/log.h"
#include "wins_int.hpp"

// Copies a part with its terminator only when it fits whole; a part of cbOut bytes or more is
// refused rather than cut.
static bool CopyPart(const std::string &part, char *szOut, size_t cbOut)
{
    if (part.size() >= cbOut)
        return false;
    memcpy(szOut, part.c_str(), part.size() + 1);
    return true;
}

int VELMWinGetWbinfoAuthUser(char *szDomain, size_t cbDomain, char *szUser, size_t cbUser,
                             char *szPass, size_t cbPass)
{
    if (!szDomain || !cbDomain || !szUser || !cbUser || !szPass || !cbPass) {
        VLOG_ERR("get auth user parameter fail");
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    return velm::NoThrow([&] {
        std::string out;
        if (velm::RunTool({velm::kNet, "getauthuser"}, nullptr, -1, &out) != 0) {
            VLOG_ERR("get auth user fail");
            VLIB_ERR(VLIB_ERR_CHILD);
            return -1;
        }
        /* Its line is whole or no account: a password cut short is another password. */
        std::vector<std::string> lines = velm::OutputLines(out);
        const std::string line = lines.empty() || out.find('\n') == std::string::npos ? "" : lines[0];
        size_t slash = line.find('\\');
        // The first percent sign after the backslash splits, so a password may contain more of
        // them but a user name may not. For EXAMPLE\ann%a%b, slash is 7 and percent is 11, which
        // gives EXAMPLE, ann and a%b. A missing backslash carries npos into percent, so the one
        // test below catches both cases.
        size_t percent = slash == std::string::npos ? slash : line.find('%', slash + 1);
        if (percent == std::string::npos) {
            VLOG_ERR("verify auth user fail");
            VLIB_ERR(VLIB_ERR_MALFORMED);
            return -1;
        }
        if (!CopyPart(line.substr(0, slash), szDomain, cbDomain)) {
            VLOG_ERR("get auth user, domain buffer size not enough");
            VLIB_ERR(VLIB_ERR_BUFFER_SMALL);
            return -1;
        }
        if (!CopyPart(line.substr(slash + 1, percent - slash - 1), szUser, cbUser)) {
            VLOG_ERR("get auth user, user buffer size not enough");
            VLIB_ERR(VLIB_ERR_BUFFER_SMALL);
            return -1;
        }
        if (!CopyPart(line.substr(percent + 1), szPass, cbPass)) {
            VLOG_ERR("get auth user, pass buffer size not enough");
            VLIB_ERR(VLIB_ERR_BUFFER_SMALL);
            return -1;
        }
        return 0;
    });
}
