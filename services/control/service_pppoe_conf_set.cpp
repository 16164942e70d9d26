// The PPPoE settings: the interface and login in pppoe.conf, the login and its password in
// the PAP secrets file. Both files change as one under the network lock: a failure, or a
// process cut off, leaves the working pair of before.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <syslog.h>
#include <unistd.h>

#include <string>
#include <string_view>

#include "pppoe_int.hpp"
#include "services_int.hpp"
#include "velm/servicectl.h"
#include "vlib/changeset.h"
#include "vlib/error.h"
#include "vlib/kvfile.h"
#include "vlib/log.h"
#include "vlib/rewrite.hpp"
#include "vlib/root.h"
#include "vlib/walk.hpp"

namespace {

/* The field as text when it ends within its buffer. */
bool FieldText(const char *field, size_t size, std::string_view &text)
{
    const void *end = memchr(field, '\0', size);
    if (!end)
        return false;
    text = std::string_view(field, (const char *)end - field);
    return true;
}

bool IsControl(char c)
{
    return (unsigned char)c < 0x20 || c == 0x7f;
}

bool InterfaceOk(std::string_view name)
{
    if (name.empty() || name.size() > 15)
        return false;
    for (char c : name) {
        bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                  c == '.' || c == '_' || c == '-';
        if (!ok)
            return false;
    }
    return true;
}

/* pppoe.conf is sourced by the connection scripts: the login must stay one shell word. */
bool LoginOk(std::string_view login)
{
    for (char c : login) {
        if (IsControl(c) || c == ' ' || strchr("'\"$\\;&|<>()*?[]~{}!`", c))
            return false;
    }
    return true;
}

/* The secrets file carries any password in quotes but one the PPP daemon would take for
 * the name of a file to read its secret from; a control byte has no place in a line. */
bool PasswordOk(std::string_view password)
{
    for (char c : password) {
        if (IsControl(c))
            return false;
    }
    return password.substr(0, 2) != "@/";
}

std::string Escaped(std::string_view login)
{
    std::string out;
    for (char c : login) {
        if (c == '#')
            out += '\\';
        out += c;
    }
    return out;
}

/* The secret in quotes, as the PPP daemon reads a word back whole: '#', blanks and quotes
 * of the other kind stand for themselves; a backslash and the quote are escaped. */
std::string QuotedSecret(std::string_view password)
{
    std::string out = "\"";
    for (char c : password) {
        if (c == '\\' || c == '"')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

int Fail(const char *szFormat, const std::string &what)
{
    VLIBCLog(LOG_ERR, szFormat, VLIB_SRC_FILE, __LINE__, what.c_str());
    return -1;
}

int Write(const std::string &iface, const std::string &escaped, const std::string &secrets)
{
    const std::string conf = vlib::rooted(VELM_PPPOE_CONF_PATH), pap = vlib::rooted(VELM_PAP_SECRETS_PATH);
    // pppoe.conf is read under the lock, once a change cut off before is put back: a text
    // read before would write another writer's change, or the cut-off one, back over it.
    VLIB_CHANGE_SET *pSet =
        VLIBCChangeSetBegin(vlib::rooted(velm::kPppoeJournal).c_str(), velm::kPppoeLock, velm::kPppoeLockTimeout);
    if (!pSet)
        return Fail("%s (%d) Failed to edit %s", conf);
    std::string text;
    if (!velm::FileText(conf, text)) {
        VLIBCChangeSetAbort(pSet);
        VLIB_ERR(VLIB_ERR_READ);
        return Fail("%s (%d) Failed to edit %s", conf);
    }
    velm::KeyLineSet(text, "ETH", "ETH=" + iface + "\n");
    velm::KeyLineSet(text, "USER", "USER=" + escaped + "\n");
    if (VLIBCChangeSetStage(pSet, conf.c_str(), text.data(), text.size(), -1) != 0) {
        VLIBCChangeSetAbort(pSet);
        return Fail("%s (%d) Failed to edit %s", conf);
    }
    if (VLIBCChangeSetStage(pSet, pap.c_str(), secrets.data(), secrets.size(), 0600) != 0) {
        VLIBCChangeSetAbort(pSet);
        return Fail("%s (%d) Failed to open tmp file to write PPPoE setting (%s)", strerror(errno));
    }
    if (VLIBCChangeSetCommit(pSet) != 0)
        return Fail("%s (%d) Failed to write PPPoE setting (%s)", strerror(errno));
    return 0;
}

int ConfSet(const VELM_PPPOE_CONF *pConf)
{
    std::string_view iface, login, password;
    if (!FieldText(pConf->szInterface, sizeof(pConf->szInterface), iface) ||
        !FieldText(pConf->szUser, sizeof(pConf->szUser), login) ||
        !FieldText(pConf->szPassword, sizeof(pConf->szPassword), password) ||
        !InterfaceOk(iface) || !LoginOk(login) || !PasswordOk(password) ||
        // Without a login the secrets line would begin with its blank: the daemon would read
        // "*" as the client and the password as the server.
        (login.empty() && !password.empty())) {
        VLIBCLog(LOG_ERR, "%s (%d) bad parameter PPPoEConf", VLIB_SRC_FILE, __LINE__);
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    std::string escaped = Escaped(login);
    // The reader takes the stored form into a buffer of the login's size: a login whose
    // escapes make it longer could be stored but never read back.
    if (escaped.size() >= sizeof(pConf->szUser)) {
        VLIBCLog(LOG_ERR, "%s (%d) bad parameter PPPoEConf", VLIB_SRC_FILE, __LINE__);
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    return Write(std::string(iface), escaped, escaped + "\t*\t" + QuotedSecret(password) + "\n");
}

}  // namespace

int VELMServicePPPoEConfSet(const VELM_PPPOE_CONF *pConf)
{
    if (!pConf) {
        VLIBCLog(LOG_ERR, "%s (%d) bad parameter PPPoEConf", VLIB_SRC_FILE, __LINE__);
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    return velm::Guarded(-1, [&] { return ConfSet(pConf); });
}
