#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "raid_int.hpp"
#include "velm/raid.h"
#include "velm/storage_err.h"
#include "vlib/error.h"
#include "vlib/log.h"
#include "vlib/proc_capture.hpp"
#include "vlib/root.h"

namespace {

constexpr size_t kLineMax = 1023;

std::string_view Trim(std::string_view s)
{
    while (!s.empty() && strchr(" \t\r\n", s.front()))
        s.remove_prefix(1);
    while (!s.empty() && strchr(" \t\r\n", s.back()))
        s.remove_suffix(1);
    if (s.size() >= 2 && s.front() == '"' && s.back() == '"')
        s = s.substr(1, s.size() - 2);
    return s;
}

// The value without the note mdadm adds in parentheses ("... (local to host velm)").
std::string_view WithoutNote(std::string_view v)
{
    size_t note = v.find(" (");
    return note == std::string_view::npos ? v : Trim(v.substr(0, note));
}

bool WholeNumber(std::string_view s, int &value)
{
    if (s.empty() || s.size() > 9 || s.find_first_not_of("0123456789") != std::string_view::npos)
        return false;
    value = atoi(std::string(s).c_str());
    return true;
}

int LeadingInt(std::string_view s)
{
    return (int)strtol(std::string(s).c_str(), nullptr, 10);
}

void Copy(char *dst, size_t cb, std::string_view src)
{
    snprintf(dst, cb, "%.*s", (int)src.size(), src.data());
}

RAID_LEVEL_BIT LevelOf(std::string_view v)
{
    static const struct {
        const char *name;
        RAID_LEVEL_BIT bit;
    } kLevels[] = {{"raid5", RAID_LEVEL_5}, {"raid1", RAID_LEVEL_1}, {"raid0", RAID_LEVEL_0},
                   {"raid10", RAID_LEVEL_10}, {"raid6", RAID_LEVEL_6}, {"linear", RAID_LEVEL_LINEAR}};
    for (const auto &l : kLevels)
        if (v == l.name)
            return l.bit;
    return RAID_LEVEL_5;  // raid4 and the like count as the parity level
}

// A 0.90 table line "this  NUMBER MAJOR MINOR RAIDDEVICE STATE... DEVICE".
int ThisRole(std::string_view rest)
{
    rest = Trim(rest);
    int role = LeadingInt(rest);
    size_t pos = 0;
    while (pos < rest.size()) {
        size_t start = rest.find_first_not_of(" \t", pos);
        if (start == std::string_view::npos)
            break;
        size_t end = rest.find_first_of(" \t", start);
        if (end == std::string_view::npos)
            end = rest.size();
        if (rest.substr(start, end - start) == "spare")
            return -1;  // a spare holds no slot, whatever number stands first
        pos = end;
    }
    return role;
}

// One "key : value" line; false on a malformed value that fails the whole read.
bool KeyLine(std::string_view key, std::string_view val, RAID_SUPERBLOCK *sb, bool &version, bool &magic)
{
    if (key == "Magic") {
        magic = true;
    } else if (key == "Version") {
        int major = 0, minor = 0;
        if (val.find('.') == std::string_view::npos ||
            sscanf(std::string(val).c_str(), "%d.%d", &major, &minor) != 2) {
            VLOG(LOG_DEBUG, "bad version format: '%.*s'.", (int)val.size(), val.data());
            return false;
        }
        sb->metaMajor = major;
        sb->metaMinor = minor;
        version = true;
    } else if (key == "Array UUID" || key == "UUID") {
        Copy(sb->szUUID, sizeof(sb->szUUID), WithoutNote(val));
    } else if (key == "Raid Devices") {
        sb->raidDevices = LeadingInt(val);
    } else if (key == "Raid Level") {
        sb->level = LevelOf(val);
    } else if (key == "Name" || key == "Preferred Minor") {
        std::string_view v = WithoutNote(val);
        size_t colon = v.rfind(':');
        int number;
        if (WholeNumber(colon == std::string_view::npos ? v : v.substr(colon + 1), number))
            snprintf(sb->szArrayPath, sizeof(sb->szArrayPath), "/dev/md%d", number);
    } else if (key == "Device Role") {
        if (val.substr(0, 14) == "Active device ") {
            sb->role = LeadingInt(val.substr(14));
        } else if (val.substr(0, 5) == "spare") {
            sb->role = -1;
        } else {
            VLOG(LOG_DEBUG, "bad device order format: '%.*s'.", (int)val.size(), val.data());
            return false;
        }
    } else if (key == "Events") {
        sb->events = LeadingInt(val);
    }
    return true;
}

// Whether the device reads where an md super block starts (its first 8 KiB), or is not
// there at all (no node, no device behind it, no medium in it): mdadm fails alike for a
// device it cannot read and for one without a super block, and only the first is no answer.
bool DeviceReadsOrAbsent(const char *szDevPath)
{
    int fd = open(vlib::HostPath(szDevPath).c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT || errno == ENXIO || errno == ENODEV || errno == ENOMEDIUM;
    char head[8192];
    ssize_t n = pread(fd, head, sizeof(head), 0);
    close(fd);
    return n >= 0;
}

}  // namespace

int velm::RaidExamineParse(const std::string &text, RAID_SUPERBLOCK *pSb)
{
    bool version = false, magic = false;
    size_t pos = 0;
    while (pos < text.size()) {
        // Lines as a reader of kLineMax characters at a time meets them.
        size_t nl = text.find('\n', pos);
        size_t len = nl == std::string::npos ? text.size() - pos : nl - pos + 1;
        len = std::min(len, kLineMax);
        std::string_view line(text.data() + pos, len);
        pos += len;
        size_t lastEnd = line.rfind('\n');
        if (lastEnd != std::string_view::npos)
            line = line.substr(0, lastEnd);
        size_t colon = line.find(':');
        if (colon != std::string_view::npos) {
            if (!KeyLine(Trim(line.substr(0, colon)), Trim(line.substr(colon + 1)), pSb, version, magic))
                return -1;
        } else if (line.substr(0, 4) == "this") {
            pSb->role = ThisRole(line.substr(4));
        }
    }
    // A disk with a partition table and no md super block still prints lines; a super
    // block's magic without its version is a text cut short.
    if (magic && !version) {
        VLOG(LOG_DEBUG, "md super block text without its version");
        return -1;
    }
    return version ? 1 : 0;
}

int VELMRaidSuperblockGet(const char *szDevPath, RAID_SUPERBLOCK *pSb)
{
    if (!szDevPath || !pSb) {
        VLOG_ERR("Bad parameters");
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    std::string out;
    std::vector<std::string> argv = {vlib::rooted("/sbin/mdadm"), "-E", szDevPath};
    int status = vlib::RunCapture(argv, out);
    // 126 and 127: mdadm was never run (not executable, not there), which says nothing of
    // the device.
    if (status < 0 || status == 126 || status == 127) {
        VLOG_ERR("Failed to popen cmd = '/sbin/mdadm -E %s', errno=%m.", szDevPath);
        VLIB_ERR(VLIB_ERR_CHILD);
        return -1;
    }
    int rc = velm::RaidExamineParse(out, pSb);
    // mdadm ends with a failure, printing nothing, for a device without super block; a
    // failure after it began to print one leaves no whole super block to read.
    if (status != 0 && rc != 0) {
        VLOG_ERR("Failed to examine '%s', exit status %d", szDevPath, status);
        VLIB_ERR(VLIB_ERR_CHILD);
        return -1;
    }
    if (status != 0 && !DeviceReadsOrAbsent(szDevPath)) {
        VLOG_ERR("Failed to examine '%s': the device cannot be read, errno=%m", szDevPath);
        VLIB_ERR(VELM_ERR_DISK_IO);
        return -1;
    }
    if (rc < 0)
        VLIB_ERR(VLIB_ERR_MALFORMED);
    return rc;
}
