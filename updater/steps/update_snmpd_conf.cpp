// The SNMP daemon gets its local read-only community. A running daemon's file keeps its
// lines and gains the community line (once: a file that holds it already is left); any
// other file is made anew with the community line alone. The file is replaced whole, so
// a failed write leaves it as it was.
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <string_view>

#include "step_files.hpp"
#include "step_log.hpp"
#include "updt/steps.h"
#include "vlib/kvfile.h"
#include "vlib/rewrite.hpp"

namespace {

const char kSnmpdConf[] = "/usr/velm/etc/snmpd.conf";
// The community is a setting of the factory defaults; without it the built-in one.
const char kCommunityKey[] = "snmp_local_community";
const char kCommunityDefault[] = "kqwz";

/* The community, or false (logged) when the setting cannot serve as one word. */
bool Community(std::string &community)
{
    char szValue[128] = "";
    int n = VLIBCFileGetKeyValue(vlib::rooted(steps::kInfoDefaults).c_str(), kCommunityKey,
                                 szValue, sizeof(szValue), 0);
    if (n < 0 && VLIBCErrGet() == VLIB_ERR_BUFFER_SMALL) {
        STEP_ERR("%s of %s is too long", kCommunityKey, steps::kInfoDefaults);
        return false;
    }
    community = n > 1 ? szValue : kCommunityDefault;
    for (char ch : community) {
        if (ch <= ' ' || ch > '~') {
            STEP_ERR("%s of %s is not one word", kCommunityKey, steps::kInfoDefaults);
            return false;
        }
    }
    return true;
}

/* The whole file; a missing file reads as empty. False on a read error. */
bool ReadWhole(const std::string &path, std::string &text)
{
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT;
    char buf[8192];
    ssize_t n;
    while ((n = read(fd, buf, sizeof(buf))) > 0 || (n < 0 && errno == EINTR)) {
        if (n > 0)
            text.append(buf, (size_t)n);
    }
    int saved = errno;
    close(fd);
    errno = saved;
    return n == 0;
}

bool HoldsLine(std::string_view text, std::string_view line)
{
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view cur = text.substr(0, end);
        if (!cur.empty() && cur.back() == '\r')
            cur.remove_suffix(1);
        if (cur == line)
            return true;
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
    return false;
}

int WriteCommunity()
{
    std::string community;
    if (!Community(community))
        return -1;
    std::string line = "rocommunity " + community + " localhost";
    std::string path = vlib::rooted(kSnmpdConf), old;
    if (!ReadWhole(path, old)) {
        STEP_ERR("fail to open [%s]! errno=%d/%m", kSnmpdConf, errno);
        return -1;
    }
    // Settings that cannot be read do not say the daemon is off: its file stays.
    int running = steps::KeyYes(steps::kInfoConf, "runsnmpd");
    if (running < 0)
        return -1;
    if (running && HoldsLine(old, line))
        return 0;
    std::string text = running ? old + "\n" + line + "\n" : line + "\n";
    if (text == old)
        return 0;
    if (vlib::ReplaceFile(path.c_str(), text) != 0) {
        STEP_ERR("fail to write [%s]! errno=%d/%m[0x%04X %s:%d]", kSnmpdConf, errno,
                 STEP_ERR_ARGS);
        return -1;
    }
    return 0;
}

}  // namespace

int UpdateSnmpdConf(void)
{
    return steps::files::Guarded(WriteCommunity);
}
