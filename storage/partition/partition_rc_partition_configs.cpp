#include <ctype.h>
#include <errno.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <string>
#include <string_view>
#include <vector>

#include "storage_int.hpp"
#include "velm/partition.h"
#include "vlib/root.h"

namespace {

constexpr size_t kMaxLine = 255;
// A sector whose byte offset a 64-bit file offset holds: callers add positions and sizes and
// take them by 512 without overflowing.
constexpr unsigned long long kMaxSector = INT64_MAX / 512;

// Splits the first line at blanks and tabs; each field keeps whether a blank or tab
// follows it (a line end is no separator).
struct Field {
    std::string_view text;
    bool separated;
};

std::vector<Field> SplitLine(std::string_view line)
{
    std::vector<Field> fields;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
            ++i;
        size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t')
            ++i;
        if (i > start)
            fields.push_back({line.substr(start, i - start), i < line.size()});
    }
    return fields;
}

/* A whole unsigned number no larger than max: a value out of range is no answer. */
bool ParseNumber(std::string_view text, int base, unsigned long long max, unsigned long long &value)
{
    std::string s(text);
    if (s.empty() || s[0] == '-' || s[0] == '+')
        return false;
    char *end = nullptr;
    errno = 0;
    value = strtoull(s.c_str(), &end, base);
    return end && *end == '\0' && errno != ERANGE && value <= max;
}

/* Whether the kernel lists the partition: only its name missing there (ENOENT) makes an
 * empty or failed listing say the disk has no such partition. */
bool KernelHasPartition(const std::string &disk, int number)
{
    const std::string part = disk + (!disk.empty() && isdigit((unsigned char)disk.back()) ? "p" : "") + std::to_string(number);
    struct stat st;
    return lstat(vlib::rooted("/sys/block/" + disk + "/" + part).c_str(), &st) == 0 || errno != ENOENT;
}

}  // namespace

int64_t RCPartitionConfigs(int number, const char *szDisk, uint64_t *pullStart, unsigned *pType)
{
    if (number < 1 || !szDisk)
        return -1;
    const char *name = strncmp(szDisk, "/dev/", 5) == 0 ? szDisk + 5 : szDisk;
    // Arguments go to the program as they are: no shell sees the disk name.
    std::vector<std::string> argv = {vlib::rooted("/sbin/sfdisk"), "-l", "-uS",
                                     "-N" + std::to_string(number),
                                     vlib::rooted(std::string("/dev/") + name)};
    // sfdisk ends with a failure, or prints nothing, for a partition the disk does not have
    // (0x2000), but also when it cannot read the disk: that answer counts only where the
    // kernel does not list the partition either. A listing that could not run or was ended,
    // that failed for a partition the kernel has, or a line that is not a whole partition
    // line, is no answer about the disk (0x2A00, 0x4000).
    std::string out;
    int status = velm::RunCapture(argv, out);
    if (status < 0 || status == 126 || status == 127) {
        VLIB_ERR(VLIB_ERR_CHILD);
        return -1;
    }
    if (status != 0 || out.empty() || out[0] == '\n') {
        VLIB_ERR(KernelHasPartition(name, number) ? VLIB_ERR_CHILD : VLIB_ERR_NOT_FOUND);
        return -1;
    }
    std::string_view line(out);
    line = line.substr(0, line.find('\n'));
    line = line.substr(0, kMaxLine);
    std::vector<Field> f = SplitLine(line);
    // An active partition carries a boot mark after its device name.
    if (f.size() > 1 && f[1].text == "*")
        f.erase(f.begin() + 1);
    unsigned long long start, sectors, type;
    if (f.size() < 5 || !f[1].separated || !f[3].separated || !f[4].separated ||
        !ParseNumber(f[1].text, 10, kMaxSector, start) || !ParseNumber(f[3].text, 10, kMaxSector, sectors) ||
        !ParseNumber(f[4].text, 16, 0xFF, type)) {
        VLIB_ERR(VLIB_ERR_MALFORMED);
        return -1;
    }
    if (pullStart)
        *pullStart = start;
    if (pType)
        *pType = (unsigned)type;
    return (int64_t)sectors;
}
