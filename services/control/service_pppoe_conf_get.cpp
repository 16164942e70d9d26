// The PPPoE settings read back: the interface and login of pppoe.conf, the login's secret
// of the PAP secrets file as the PPP daemon reads that file.
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <syslog.h>

#include <string>
#include <string_view>
#include <vector>

#include "pppoe_int.hpp"
#include "services_int.hpp"
#include "velm/servicectl.h"
#include "vlib/changeset.h"
#include "vlib/error.h"
#include "vlib/filelock.h"
#include "vlib/kvfile.h"
#include "vlib/log.h"
#include "vlib/rewrite.hpp"
#include "vlib/root.h"
#include "vlib/walk.hpp"

namespace {

/* The login as stored ('#' written as a backslash and '#') back in plain form. */
std::string Unescaped(std::string_view escaped)
{
    std::string plain;
    for (size_t i = 0; i < escaped.size(); i++) {
        if (escaped[i] == '\\' && i + 1 < escaped.size() && escaped[i + 1] == '#')
            continue;
        plain += escaped[i];
    }
    return plain;
}

/* The secrets file's text; false when it cannot be read. */
bool SecretsText(const std::string &path, std::string &text)
{
    vlib::UniqueFd fd(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd.Ok()) {
        VLIBCLog(LOG_ERR, "%s (%d) Failed to open %s", VLIB_SRC_FILE, __LINE__, path.c_str());
        VLIB_ERR(VLIB_ERR_OPEN);
        return false;
    }
    vlib::LineScanner lines(fd.Get());
    std::string_view line;
    while (lines.Next(line))
        text.append(line);
    if (lines.Failed()) {
        VLIB_ERR(VLIB_ERR_READ);
        return false;
    }
    return true;
}

/* The secret of the login's entry (client the login, any server), read as the PPP daemon
 * reads the file. 1 found, 0 none, -1 (a login or secret longer than its field). */
int FindSecret(const std::string &text, const std::string &login, VELM_PPPOE_CONF *pConf)
{
    const std::vector<velm::PppWord> words = velm::PppSecretsWords(text);
    for (size_t i = 0; i + 2 < words.size(); ++i) {
        if (!words[i].lineStart || words[i + 1].lineStart || words[i + 2].lineStart ||
            words[i].text != login || words[i + 1].text != "*")
            continue;
        const std::string &secret = words[i + 2].text;
        // The daemon reads a secret "@/path" from that file: there is none to hand out.
        if (secret.compare(0, 2, "@/") == 0) {
            VLOG_ERR("the PPPoE secret of %s is read from a file", login.c_str());
            return 0;
        }
        if (login.size() >= sizeof(pConf->szUser) || secret.size() >= sizeof(pConf->szPassword)) {
            VLIB_ERR(0xBF00);
            return -1;
        }
        login.copy(pConf->szUser, login.size());
        secret.copy(pConf->szPassword, secret.size());
        return 1;
    }
    return 0;
}

int ConfRead(VELM_PPPOE_CONF *pConf)
{
    std::string conf = vlib::rooted(VELM_PPPOE_CONF_PATH);
    // The connection scripts source the file: of two lines of a key the later one counts.
    if (VLIBCFileGetKeyValue(conf.c_str(), "ETH", pConf->szInterface,
                             sizeof(pConf->szInterface), VLIB_KV_LAST_LINE) <= 0) {
        VLOG_ERR("Failed to get PPPoE ETH setting.[0x%04X %s:%d]", VLIBCErrGet(),
                 VLIBCErrFileGet(), VLIBCErrLineGet());
        return -1;
    }
    char szEscaped[sizeof(pConf->szUser)] = "";
    int got = VLIBCFileGetKeyValue(conf.c_str(), "USER", szEscaped, sizeof(szEscaped),
                                   VLIB_KV_LAST_LINE);
    if (got < 0)
        return -1;
    if (got == 0 || !szEscaped[0])
        return 0;
    std::string text;
    if (!SecretsText(vlib::rooted(VELM_PAP_SECRETS_PATH), text))
        return -1;
    return FindSecret(text, Unescaped(szEscaped), pConf) < 0 ? -1 : 0;
}

int ConfGet(VELM_PPPOE_CONF *pConf)
{
    // A change of the two files cut off is finished first, and none runs while they are read.
    if (VLIBCChangeSetRecover(vlib::rooted(velm::kPppoeJournal).c_str(), velm::kPppoeLock,
                              velm::kPppoeLockTimeout) < 0)
        return -1;
    if (VLIBCFileLock(velm::kPppoeReadLock, velm::kPppoeLockTimeout) != 0)
        return -1;
    int rc = ConfRead(pConf);
    VLIBCFileUnlock(velm::kPppoeReadLock & ~0xFu);
    return rc;
}

}  // namespace

int VELMServicePPPoEConfGet(VELM_PPPOE_CONF *pConf)
{
    if (!pConf) {
        VLIBCLog(LOG_ERR, "%s (%d) bad parameter PPPoEConf", VLIB_SRC_FILE, __LINE__);
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    memset(pConf, 0, sizeof(*pConf));
    return velm::Guarded(-1, [&] { return ConfGet(pConf); });
}
