// Readers shared by the external-volume functions: mount lines, share names and sizes.
#include <ctype.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <new>

#include "platform/blockdev.h"
#include "velm/disk.h"
#include "storage_int.hpp"
#include "velm/share.h"
#include "vlib/error.h"
#include "vlib/fileutil.h"
#include "vlib/kvfile.h"
#include "vlib/log.h"
#include "vlib/root.h"
#include "vlib/walk.hpp"
#include "volume_int.hpp"

namespace {

/* The kernel writes blanks, tabs, line ends and backslashes of a field as \ooo. */
std::string Unescape(const std::string &field)
{
    std::string out;
    for (size_t i = 0; i < field.size(); ++i) {
        // The bound makes sure that three characters follow the backslash: "\040" is octal 40, so
        // 32, a blank. A backslash without three digits after it is copied as it stands.
        if (field[i] == '\\' && i + 3 < field.size() &&
            isdigit((unsigned char)field[i + 1]) && isdigit((unsigned char)field[i + 2]) &&
            isdigit((unsigned char)field[i + 3])) {
            out += (char)strtol(field.substr(i + 1, 3).c_str(), nullptr, 8);
            // Together with the loop's own step this passes all four characters of the escape.
            i += 3;
        } else {
            out += field[i];
        }
    }
    return out;
}

// Splits at runs of blanks, so no field is ever empty. It has to run on the raw line: decoding
// first would let an escaped blank in a mount point break that field in two.
std::vector<std::string> Fields(const char *line)
{
    std::vector<std::string> f;
    const char *p = line;
    while (*p) {
        while (*p == ' ' || *p == '\t' || *p == '\n')
            ++p;
        if (!*p)
            break;
        const char *start = p;
        while (*p && *p != ' ' && *p != '\t' && *p != '\n')
            ++p;
        f.emplace_back(start, (size_t)(p - start));
    }
    return f;
}

constexpr uint64_t kMiB = 1024 * 1024;

// 0 bytes stay 0, 1 byte gives 1, 1048576 give 1 and 1048577 give 2.
uint64_t RoundUpMB(uint64_t bytes) { return (bytes + kMiB - 1) / kMiB; }

}  // namespace

int velm::MountLinesRead(std::vector<MountLine> &lines, const char *szFunc)
{
    const char *szMounts = "/proc/mounts";
    // The "e" flag closes the descriptor on exec, so child programs do not inherit it.
    FILE *fp = fopen(vlib::rooted(szMounts).c_str(), "re");
    if (!fp) {
        VLIBCLog(LOG_ERR, "%s(%d): Failed to open %s. (errno = %d)\n", szFunc, __LINE__, szMounts, errno);
        VLIB_ERR(VLIB_ERR_OPEN);
        return -1;
    }
    char *buf = nullptr;
    size_t cap = 0;
    // getline reuses and grows the same buffer, so a single free after the loop is enough.
    while (getline(&buf, &cap, fp) >= 0) {
        std::vector<std::string> f = Fields(buf);
        if (f.size() != 6 || f[2] == "aufs")
            continue;
        lines.push_back({Unescape(f[0]), SysPath(Unescape(f[1])), f[2], f[3]});
    }
    free(buf);
    fclose(fp);
    return 0;
}

// After the prefix only digits may follow. Equal strings skip the loop and match, while a rest
// such as "p1" does not.
bool velm::DeviceOfDisk(const std::string &device, const std::string &diskPath)
{
    if (device.compare(0, diskPath.size(), diskPath) != 0)
        return false;
    for (size_t i = diskPath.size(); i < device.size(); ++i)
        if (!isdigit((unsigned char)device[i]))
            return false;
    return true;
}

int velm::PartNumberOf(const std::string &device, const std::string &diskPath)
{
    // Only the lengths are compared, so the caller must already know that device starts with
    // diskPath, as DeviceOfDisk establishes.
    if (device.size() <= diskPath.size())
        return -1;
    return atoi(device.c_str() + diskPath.size());
}

std::string velm::VolNumberAfter(const std::string &mountPath, const char *szPrefix)
{
    // The prefix may stand anywhere in the path; "/volumeUSB12/usbshare" with "/volumeUSB" gives
    // "12".
    size_t at = mountPath.find(szPrefix);
    if (at == std::string::npos)
        return "";
    size_t start = at + strlen(szPrefix);
    size_t end = start;
    while (end < mountPath.size() && isdigit((unsigned char)mountPath[end]))
        ++end;
    return mountPath.substr(start, end - start);
}

std::string velm::ExtFSName(const std::string &type) { return type == "fuseblk" ? "ntfs" : type; }

bool velm::ExtShareFromMap(const char *szGuidTable, const std::string &disk, const std::string &mountPath,
                           std::string &name, std::string &path)
{
    char guid[256] = "";
    if (vlib::TmpGetKeyValue(szGuidTable, disk.c_str(), guid, sizeof(guid), 0) <= 0 ||
        !guid[0])
        return false;
    size_t dash = mountPath.rfind('-');
    // The key is the GUID, a bar and whatever follows the last dash of the mount path:
    // ".../usbshare1-2" gives the GUID and "|2". Without a dash the key ends at the bar.
    std::string key = std::string(guid) + "|" + (dash == std::string::npos ? "" : mountPath.substr(dash + 1));
    int saved = VLIBCErrGet();
    PVELMSHARE pShare = nullptr;
    int found = VELMShareMapGet(key.c_str(), &pShare);
    // A miss in the share map is an ordinary result here, so the earlier error code is restored.
    VLIBCErrSet(saved);
    // Both 1 and 2 count as a hit, but only together with a share record.
    if ((found != 1 && found != 2) || !pShare) {
        VELMShareFree(pShare);
        return false;
    }
    name = pShare->szName ? pShare->szName : "";
    path = pShare->szPath ? pShare->szPath : "";
    VELMShareFree(pShare);
    return true;
}

int velm::ExtSizesGet(const std::string &mountPath, uint64_t &totalMB, uint64_t &usedMB)
{
    struct statfs st;
    if (PLATStatfs(HostPath(mountPath).c_str(), &st) != 0) {
        totalMB = usedMB = 0;
        return -1;
    }
    uint64_t bsize = (uint64_t)st.f_bsize;
    // With 4096-byte blocks, 25600 blocks are 100 MiB and 10240 available ones 40 MiB, so 60 MiB
    // are used. f_bavail leaves out blocks reserved for the superuser, which therefore count as
    // used. The comparison keeps the unsigned difference from wrapping.
    totalMB = RoundUpMB((uint64_t)st.f_blocks * bsize);
    uint64_t availMB = RoundUpMB((uint64_t)st.f_bavail * bsize);
    usedMB = totalMB > availMB ? totalMB - availMB : 0;
    return 0;
}

bool velm::ExtDiskIsIdle(const std::string &disk)
{
    char value[32] = "";
    /* A table someone else planted in /tmp says nothing about the disk. */
    if (vlib::TmpGetKeyValue("/tmp/usbdiskapplying", disk.c_str(), value, sizeof(value)) < 0) {
        // No table, or one that may not be read, means that nothing is under way. Any other read
        // error counts as busy, which keeps the enumeration from marking the volume writable.
        if (VLIBCErrGet() == VLIB_ERR_NO_FILE || VLIBCErrGet() == VLIB_ERR_ACCESS)
            return true;
        VLIBCLog(LOG_ERR, "%s (%d) Failed to get usb disk [%s] status", VLIB_SRC_FILE, __LINE__, disk.c_str());
        return false;
    }
    // Only these four states make a disk busy; any other value leaves it idle.
    for (const char *busy : {"fail", "fsck", "formatting", "init"})
        if (strcmp(value, busy) == 0)
            return false;
    return true;
}

bool velm::FieldCopy(char *dst, size_t cb, const std::string &src)
{
    // The terminator needs a byte as well, so a 128-byte field takes at most 127 characters.
    // Refusing instead of cutting keeps a path from turning into a different one.
    if (src.size() >= cb)
        return false;
    memcpy(dst, src.c_str(), src.size() + 1);
    return true;
}

bool velm::ExtFirstMountFind(const std::vector<MountLine> &lines, const std::string &diskPath, MountLine &found)
{
    for (const MountLine &line : lines) {
        if (!DeviceOfDisk(line.device, diskPath))
            continue;
        if (line.dir.size() >= 128) {
            VLOG_ERR("mount path of %s too long, left out", line.device.c_str());
            // A later mount of the same disk may still fit, so the search goes on.
            continue;
        }
        found = line;
        return true;
    }
    return false;
}

static int ExtVolInfoRead(const char *szDisk, EXT_VOL_INFO *pInfo, const char *szFunc, velm::ExtVolFill fill)
{
    std::string diskPath = std::string("/dev/") + szDisk;
    uint64_t megabytes = 0;
    unsigned char sector[512];
    // Size and sector are read only to see whether the disk answers; the values are dropped. A
    // failure marks the record but does not end the look-up, so a crashed disk can still report
    // its mount.
    if (VELMDiskUSBGetInfo(szDisk, &megabytes) < 0 || VELMReadOneSectorFromDev(diskPath.c_str(), 0, sector) < 0)
        pInfo->status = EXT_VOL_STATUS_CRASHED;
    std::vector<velm::MountLine> lines;
    if (velm::MountLinesRead(lines, szFunc) < 0)
        return -1;
    velm::MountLine mount;
    bool found = velm::ExtFirstMountFind(lines, diskPath, mount);
    // mount lives in this frame, so fill must copy what it needs and not keep the pointer.
    return fill(szDisk, diskPath, pInfo, found ? &mount : nullptr);
}

int velm::ExtVolInfoGet(const char *szDisk, EXT_VOL_INFO *pInfo, const char *szFunc, ExtVolFill fill)
{
    // The name is appended to "/dev/", so it has to be a bare device name without a slash.
    if (!szDisk || !pInfo || !szDisk[0] || strchr(szDisk, '/')) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    // Clearing must come before the read, which may set the status. After -1 the record can be
    // partly filled.
    memset(pInfo, 0, sizeof(*pInfo));
    try {
        return ExtVolInfoRead(szDisk, pInfo, szFunc, fill);
    } catch (const std::bad_alloc &) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return -1;
    }
}
