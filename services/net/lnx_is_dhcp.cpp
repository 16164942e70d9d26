#include <string.h>
#include <syslog.h>

#include <string>

#include "net_int.hpp"
#include "services_int.hpp"
#include "velm/net.h"
#include "vlib/fileutil.h"
#include "vlib/filelock.h"
#include "vlib/kvfile.h"
#include "vlib/log.h"
#include "vlib/root.h"

namespace {

constexpr unsigned kLockHost = 0x100;

/* The value of one assignment word as sh gives it ("x", 'x', x, x\ y, up to the first
 * unquoted blank, ';', '&', '|' or the end); false for a value sh would expand (a '$' or a
 * '`' outside single quotes) or whose quotes do not close. */
bool ShellValue(const std::string &text, std::string &value)
{
    value.clear();
    char quote = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quote == '\'') {
            if (c == '\'')
                quote = 0;
            else
                value += c;
        } else if (c == '$' || c == '`') {
            return false;
        } else if (c == '\\' && i + 1 < text.size() && (!quote || strchr("\"\\$`", text[i + 1]))) {
            value += text[++i];
        } else if (quote == '"') {
            if (c == '"')
                quote = 0;
            else
                value += c;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == ' ' || c == '\t' || c == ';' || c == '&' || c == '|' || c == '\r') {
            break;
        } else {
            value += c;
        }
    }
    return quote == 0;
}

/* BOOTPROTO as the network scripts, which source the file, see it: the last line that
 * assigns it (leading blanks passed over), its value read as sh reads a word, so that a
 * quoted value, a comment after it or a later assignment counts as it does for them.
 * 1 found, 0 no such line, -1 the file cannot be read or the value is sh's to expand. */
int ShellBootProto(const std::string &file, std::string &proto)
{
    std::string text;
    if (!velm::FileText(file, text)) {
        VLIB_ERR(VLIB_ERR_READ);
        return -1;
    }
    int found = 0;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 1;
        line.erase(0, line.find_first_not_of(" \t"));
        if (line.compare(0, 10, "BOOTPROTO=") != 0)
            continue;
        if (!ShellValue(line.substr(10), proto)) {
            VLIB_ERR(VLIB_ERR_READ);
            return -1;
        }
        found = 1;
    }
    return found;
}

int IsDhcp(const char *szName)
{
    std::string file = vlib::rooted(std::string("/etc/sysconfig/network-scripts/ifcfg-") + szName);
    std::string proto;
    int got = ShellBootProto(file, proto);
    if (got > 0)
        return proto == "dhcp" ? 1 : 0;
    VLIBCLog(LOG_ERR, "%s(%d) Get BOOTPROTO failed.(%X)", __func__, __LINE__, VLIBCErrGet());
    /* Only a file that was read and holds no BOOTPROTO gets the default: a file that cannot
     * be read, or a value sh would expand, is a setting this query must keep. */
    if (got < 0)
        return 0;
    if (VLIBCFileExist(file.c_str()) &&
        VLIBCFileSetKeyValue(file.c_str(), "BOOTPROTO", "static", "%s=%s\n") < 0)
        VLIBCLog(LOG_ERR, "%s(%d) VLIBCFileSetKeyValue(%s, BOOTPROTO, static) failed.(%X)", __func__,
                 __LINE__, file.c_str(), VLIBCErrGet());
    return 0;
}

}  // namespace

int BlVELMLnxIsDHCP(const char *szName)
{
    if (!velm::NetIfNameValid(szName)) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return 0;
    }
    if (VLIBCFileLock(kLockHost | VLIB_FILE_LOCK_SH | VLIB_FILE_LOCK_NB, 5) != 0) {
        VLIBCLog(LOG_ERR, "%s(%d) VLIBCFileLock failed.", __func__, __LINE__);
        return 0;
    }
    int rc = velm::Guarded(0, [&] { return IsDhcp(szName); });
    VLIBCFileUnlock(kLockHost);
    return rc;
}
