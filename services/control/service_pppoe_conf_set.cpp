#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <string>
#include <string_view>

#include "services_int.hpp"
#include "velm/servicectl.h"
#include "vlib/error.h"
#include "vlib/kvfile.h"
#include "vlib/log.h"
#include "vlib/root.h"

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

bool PasswordOk(std::string_view password)
{
    for (char c : password) {
        if (IsControl(c) || c == ' ' || c == '\'' || c == '"' || c == '\\')
            return false;
    }
    return true;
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

bool WriteAll(int fd, const std::string &text)
{
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += (size_t)n;
    }
    return true;
}

/* The secrets file holds the password in clear: its temporary file is the owner's alone
 * from its creation, and no planted name or link is followed. */
int WriteSecrets(const std::string &line)
{
    std::string target = vlib::rooted(VELM_PAP_SECRETS_PATH);
    std::string tmp = target + ".tmp";
    unlink(tmp.c_str());
    int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        VLIBCLog(LOG_ERR, "%s (%d) Failed to open tmp file to write PPPoE setting (%s)",
                 VLIB_SRC_FILE, __LINE__, strerror(errno));
        VLIB_ERR(VLIB_ERR_OPEN);
        return -1;
    }
    const char *szFailure = nullptr;
    if (!WriteAll(fd, line))
        szFailure = "%s (%d) Failed to write PPPoE setting (%s)";
    else if (fsync(fd) != 0)
        szFailure = "%s (%d) Failed to fflush PPPoE setting.(%s)";
    int err = errno;
    if (close(fd) != 0 && !szFailure) {
        szFailure = "%s (%d) Failed to write PPPoE setting (%s)";
        err = errno;
    }
    if (szFailure) {
        VLIBCLog(LOG_ERR, szFailure, VLIB_SRC_FILE, __LINE__, strerror(err));
        VLIB_ERR(VLIB_ERR_WRITE);
        unlink(tmp.c_str());
        return -1;
    }
    if (rename(tmp.c_str(), target.c_str()) != 0) {
        VLIB_ERR(VLIB_ERR_RENAME);
        unlink(tmp.c_str());
        return -1;
    }
    chmod(target.c_str(), 0600);
    return 0;
}

int SetKey(const std::string &conf, const char *szKey, const std::string &value)
{
    if (VLIBCFileSetKeyValue(conf.c_str(), szKey, value.c_str(), "%s=%s\n") == 1)
        return 0;
    VLIBCLog(LOG_ERR, "%s (%d) Failed to edit %s", VLIB_SRC_FILE, __LINE__, conf.c_str());
    return -1;
}

int ConfSet(const VELM_PPPOE_CONF *pConf)
{
    std::string_view iface, login, password;
    if (!FieldText(pConf->szInterface, sizeof(pConf->szInterface), iface) ||
        !FieldText(pConf->szUser, sizeof(pConf->szUser), login) ||
        !FieldText(pConf->szPassword, sizeof(pConf->szPassword), password) ||
        !InterfaceOk(iface) || !LoginOk(login) || !PasswordOk(password)) {
        VLIBCLog(LOG_ERR, "%s (%d) bad parameter PPPoEConf", VLIB_SRC_FILE, __LINE__);
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    std::string conf = vlib::rooted(VELM_PPPOE_CONF_PATH);
    std::string escaped = Escaped(login);
    // The reader takes the stored form into a buffer of the login's size: a login whose
    // escapes make it longer could be stored but never read back.
    if (escaped.size() >= sizeof(pConf->szUser)) {
        VLIBCLog(LOG_ERR, "%s (%d) bad parameter PPPoEConf", VLIB_SRC_FILE, __LINE__);
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    if (SetKey(conf, "ETH", std::string(iface)) != 0 || SetKey(conf, "USER", escaped) != 0)
        return -1;
    return WriteSecrets(escaped + "\t*\t" + std::string(password) + "\n");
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
