/*
 * Holds the text parsing, path handling and target selection that the svcconf functions share. The
 * parsers work on string views, report failure through their bool result and store a value only on
 * success. CopyPath sets aside what stands at the target, runs mv or cp, then either deletes the
 * old content or puts it back, with RemovePath doing the deletions. BackupTargets picks the paths
 * a request concerns and BackupPathOf names the copy beside each, so restore and removal agree on
 * both.
 */
#include <ctype.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "svcconf_int.hpp"
#include "velm/portconflict.h"
#include "velm/firewall.h"
#include "vlib/error.h"
#include "vlib/log.h"
#include "vlib/proc_run.hpp"
#include "vlib/root.h"

namespace velm {

// The result is a view into text, so it must not outlive the characters behind it; text of blanks
// only gives an empty view.
std::string_view TrimBlanks(std::string_view text)
{
    const char *blanks = " \t\r\n";
    size_t first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos)
        return {};
    size_t last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

bool IsServiceName(std::string_view name)
{
    // The section writer passes the name as an argument to the router tool, where a leading '-'
    // could be read as an option.
    if (name.empty() || name[0] == '-')
        return false;
    for (char ch : name) {
        if (!isalnum((unsigned char)ch) && ch != '-' && ch != '.' && ch != '_')
            return false;
    }
    return true;
}

bool ParsePort(std::string_view text, int *pPort)
{
    if (text.empty())
        return false;
    long value = 0;
    for (char ch : text) {
        if (ch < '0' || ch > '9')
            return false;
        value = value * 10 + (ch - '0');
        // Checked after each digit, so value stays at or below 655359 and cannot overflow however
        // long the text is: "65536" fails on its last digit. Port 0 and leading zeros pass.
        if (value > 65535)
            return false;
    }
    *pPort = (int)value;
    return true;
}

bool ParseProtocols(std::string_view text, int *pBits)
{
    std::string lower(TrimBlanks(text));
    // No protocol text means both protocols, which is how "80" without a slash becomes tcp and
    // udp.
    if (lower.empty()) {
        *pBits = VELM_SERVICE_PROTO_TCP | VELM_SERVICE_PROTO_UDP;
        return true;
    }
    for (char &ch : lower)
        ch = (char)tolower((unsigned char)ch);
    int bits = 0;
    std::string_view rest(lower);
    while (true) {
        size_t comma = rest.find(',');
        // When no comma is left, comma is npos and substr takes the whole rest. Empty items are
        // skipped, so "tcp," gives tcp, while "," ends with no bit set and is refused after the
        // loop.
        std::string_view item = TrimBlanks(rest.substr(0, comma));
        if (item == "tcp") {
            bits |= VELM_SERVICE_PROTO_TCP;
        } else if (item == "udp") {
            bits |= VELM_SERVICE_PROTO_UDP;
        } else if (!item.empty()) {
            VLIB_ERR(VLIB_ERR_BAD_PARAM);
            VLOG_ERR("protocol format error (%s)! It should be \"tcp\" or \"udp\" or \"tcp,udp\", "
                     "velmerr=[0x%04X %s:%d]",
                     lower.c_str(), VLIBCErrGet(), VLIBCErrFileGet(), VLIBCErrLineGet());
            return false;
        }
        if (comma == std::string_view::npos)
            break;
        rest.remove_prefix(comma + 1);
    }
    if (bits == 0) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        VLOG_ERR("protocol format error (%s)! It should be \"tcp\" or \"udp\" or \"tcp,udp\", "
                 "velmerr=[0x%04X %s:%d]",
                 lower.c_str(), VLIBCErrGet(), VLIBCErrFileGet(), VLIBCErrLineGet());
        return false;
    }
    *pBits = bits;
    return true;
}

std::string ProtocolNames(int bits)
{
    std::string names;
    for (const ServiceProtocolRow &row : kServiceProtocols) {
        if (!(bits & row.bit))
            continue;
        if (!names.empty())
            names += ',';
        names += row.szName;
    }
    return names;
}

int RemovePath(const std::string &path)
{
    if (path.empty()) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    struct stat st;
    // A path lstat cannot reach counts as already gone, so a repeated removal succeeds.
    if (lstat(path.c_str(), &st) != 0)
        return 0;
    if (S_ISLNK(st.st_mode)) {
        if (unlink(path.c_str()) == 0)
            return 0;
        VLIB_ERR(VLIB_ERR_WRITE);
        VLOG_ERR("Failed to rm -rf %s[0x%04X %s:%d]", path.c_str(), VLIBCErrGet(),
                 VLIBCErrFileGet(), VLIBCErrLineGet());
        return -1;
    }
    // Sockets, FIFOs and devices are left in place, and the call still reports success.
    if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode))
        return 0;
    if (vlib::RunRooted("/bin/rm", "-rf", path.c_str()) != 0) {
        VLIB_ERR(VLIB_ERR_CHILD);
        VLOG_ERR("Failed to rm -rf %s[0x%04X %s:%d]", path.c_str(), VLIBCErrGet(),
                 VLIBCErrFileGet(), VLIBCErrLineGet());
        return -1;
    }
    return 0;
}

namespace {

/* The folder or regular file at path moved to a free name beside it, so that the copy can
 * take its place and it can come back when the copy fails. aside is empty when nothing of
 * the kind stands there (a link is removed: it holds no data). */
bool SetAside(const std::string &path, std::string &aside)
{
    aside.clear();
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)))
        return RemovePath(path) == 0;
    // RENAME_NOREPLACE refuses a taken name with EEXIST, so an older set-aside copy is not
    // overwritten; the next number is tried, from 0 to 99. Another errno ends the loop at once.
    for (int n = 0; n < 100; n++) {
        const std::string name = path + ".old." + std::to_string((int)getpid()) + "." + std::to_string(n);
        if (renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, name.c_str(), RENAME_NOREPLACE) == 0) {
            aside = name;
            return true;
        }
        if (errno != EEXIST)
            break;
    }
    VLIB_ERR(VLIB_ERR_RENAME);
    VLOG_ERR("Failed to set %s aside, errno=%m", path.c_str());
    return false;
}

/* After a failed copy: whatever part of it stands at dst goes, and what stood there comes
 * back. */
void PutBack(const std::string &dst, const std::string &aside)
{
    if (aside.empty())
        return;
    // RemovePath can replace the recorded error, so the cause of the failed copy is saved here and
    // set again at the end.
    const int code = VLIBCErrGet(), line = VLIBCErrLineGet();
    const char *file = VLIBCErrFileGet();
    // rename cannot put a folder over a non-empty folder, so dst has to be cleared first.
    if (RemovePath(dst) != 0 || rename(aside.c_str(), dst.c_str()) != 0)
        VLOG_ERR("%s stays at %s, errno=%m", dst.c_str(), aside.c_str());
    VLIBCErrSetEx(code, file, line);
}

}  // namespace

// Both paths are trimmed, and dst names the result itself, not a folder to copy into. Returns 0
// once the new content is in place, even if the old content could not be deleted afterwards.
int CopyPath(const std::string &srcIn, const std::string &dstIn, bool move)
{
    std::string src(TrimBlanks(srcIn)), dst(TrimBlanks(dstIn));
    if (src.empty() || dst.empty()) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        VLOG_ERR("VLIBCStrTrimSpace() failed![0x%04X %s:%d]", VLIBCErrGet(), VLIBCErrFileGet(),
                 VLIBCErrLineGet());
        return -1;
    }
    struct stat st;
    if (stat(src.c_str(), &st) != 0 || (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode))) {
        VLIB_ERR(kErrBadSource);
        VLOG_ERR("Source path is not valid (src path: %s)[0x%04X %s:%d]", src.c_str(),
                 VLIBCErrGet(), VLIBCErrFileGet(), VLIBCErrLineGet());
        return -1;
    }
    if (S_ISREG(st.st_mode) && dst.back() == '/') {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        VLOG_ERR("source/target must both be folder or file[0x%04X %s:%d]", VLIBCErrGet(),
                 VLIBCErrFileGet(), VLIBCErrLineGet());
        return -1;
    }
    // What stands at the target goes only once the copy is in its place.
    std::string aside;
    // With dst moved away, mv and cp create dst itself; an existing folder there would receive the
    // source as an entry inside it.
    if (!SetAside(dst, aside))
        return -1;
    int status = move ? vlib::RunRooted("/bin/mv", "-f", src.c_str(), dst.c_str())
                      : vlib::RunRooted("/bin/cp", "-rf", src.c_str(), dst.c_str());
    struct stat placed;
    // A zero status alone is not enough: something must also stand at dst.
    if (status != 0 || lstat(dst.c_str(), &placed) != 0) {
        VLIB_ERR(VLIB_ERR_CHILD);
        if (move)
            VLOG_ERR("Failed to mv -f %s %s[0x%04X %s:%d]", src.c_str(), dst.c_str(),
                     VLIBCErrGet(), VLIBCErrFileGet(), VLIBCErrLineGet());
        else
            VLOG_ERR("Failed to cp -rf %s %s[0x%04X %s:%d]", src.c_str(), dst.c_str(),
                     VLIBCErrGet(), VLIBCErrFileGet(), VLIBCErrLineGet());
        PutBack(dst, aside);
        return -1;
    }
    if (!aside.empty() && RemovePath(aside) != 0)
        VLOG_ERR("The old %s stays at %s", dst.c_str(), aside.c_str());
    return 0;
}

// Fills the four slots by fixed position: system folder, local folder, firewall folder, port
// forward rules. An unselected slot stays empty and callers must skip it. A false result leaves
// targets untouched.
bool BackupTargets(const VELM_SERVICE_CONF_SET_REQ *pReq, std::string targets[4])
{
    const int anyBits = VELM_SERVICE_CHECK_FIREWALL | VELM_SERVICE_CHECK_PORTFWD |
                        VELM_SERVICE_CHECK_SERVICES | VELM_SERVICE_CHECK_BUILTIN;
    if (!pReq || !(pReq->checkFlags & anyBits) ||
        ((pReq->checkFlags & VELM_SERVICE_CHECK_SERVICES) && !(pReq->dirSelector & 0x3))) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        VLOG_ERR("Bad Parameters![0x%04X %s:%d]", VLIBCErrGet(), VLIBCErrFileGet(),
                 VLIBCErrLineGet());
        return false;
    }
    for (int i = 0; i < 4; i++)
        targets[i].clear();
    if (pReq->checkFlags & VELM_SERVICE_CHECK_SERVICES) {
        if (pReq->dirSelector == VELM_SERVICE_CONF_DIR_SYSTEM)
            targets[0] = vlib::rooted(VELM_SERVICE_CONF_SYSTEM_DIR);
        else if (pReq->dirSelector == VELM_SERVICE_CONF_DIR_LOCAL)
            targets[1] = vlib::rooted(VELM_SERVICE_CONF_LOCAL_DIR);
    }
    if (pReq->checkFlags & VELM_SERVICE_CHECK_FIREWALL)
        targets[2] = vlib::rooted(VELM_FIREWALL_DIR);
    if (pReq->checkFlags & VELM_SERVICE_CHECK_PORTFWD)
        targets[3] = vlib::rooted(VELMPortForwardRulePathGet());
    return true;
}

// The process id is part of the name, so a copy is found again only by the process that made it:
// /a/b in process 42 gives /a/b.tmp.42.
std::string BackupPathOf(const std::string &path)
{
    return path + ".tmp." + std::to_string((int)getpid());
}

}  // namespace velm
