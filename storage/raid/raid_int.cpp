// Small pieces the RAID family's functions share.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/md.h"
#include "raid_int.hpp"
#include "storage_int.hpp"
#include "velm/raid.h"
#include "velm/storage_err.h"
#include "vlib/error.h"
#include "vlib/log.h"
#include "vlib/root.h"

namespace {

// Kept without the root prefix: RaidMdadm adds that to run it, while RaidMdadmText shows the plain
// path.
constexpr const char *kMdadm = "/sbin/mdadm";

// Tells "not read yet" from "read, but no mdp found", as the major number is -1 in both cases.
bool gMdpKnown = false;
int gMdpMajor = -1;

// "NUMBER mdp" in the section that begins with "Block devices".
int ReadMdpMajor()
{
    FILE *fp = fopen(vlib::rooted("/proc/devices").c_str(), "re");
    if (!fp)
        return -1;
    char line[256];
    bool block = false;
    int found = -1;
    while (fgets(line, sizeof(line), fp)) {
        size_t len = strcspn(line, "\r\n");
        if (len > 0 && line[len - 1] == ':') {  // a section's title
            // Character and block devices have separate numbers in this file, so an entry counts
            // only while the block section is being read.
            block = strncmp(line, "Block devices", 13) == 0;
            continue;
        }
        int number;
        char name[64];
        if (block && sscanf(line, "%d %63s", &number, name) == 2 && strcmp(name, "mdp") == 0) {
            found = number;
            break;
        }
    }
    fclose(fp);
    return found;
}

}  // namespace

// Accepts "/dev/md" followed by digits alone: "/dev/md12" gives 12, while "/dev/md", "/dev/md0p1"
// and "/dev/md_d0" are refused.
bool velm::RaidPathNumber(const char *szPath, int &number)
{
    static const char prefix[] = "/dev/md";
    if (!szPath || strncmp(szPath, prefix, sizeof(prefix) - 1) != 0)
        return false;
    const char *digits = szPath + sizeof(prefix) - 1;
    size_t len = strlen(digits);
    // Nine digits reach at most 999999999, which fits an int, so the sum below cannot overflow.
    if (len == 0 || len > 9 || strspn(digits, "0123456789") != len)
        return false;
    number = 0;
    for (const char *p = digits; *p; ++p)
        number = number * 10 + (*p - '0');
    return true;
}

// Adds error codes to RaidPathNumber. A null path is a bad parameter, while a malformed one gets
// VELM_ERR_MD_PATH, which RaidReadVanished also accepts.
bool velm::RaidPathArg(const char *szPath, int &number)
{
    if (!szPath) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return false;
    }
    if (!RaidPathNumber(szPath, number)) {
        VLOG(LOG_DEBUG, "invalide path %s, errno=%m", szPath);
        VLIB_ERR(VELM_ERR_MD_PATH);
        return false;
    }
    return true;
}

int velm::RaidMdRequest(int fd, unsigned long request, void *pArg, const char *szWhat)
{
    if (PlatMdIoctl(fd, request, pArg) == 0)
        return 0;
    // ENODEV gets its own code, so that callers can tell an array that is not running from a
    // request that failed.
    if (errno == ENODEV) {
        VLIB_ERR(VELM_ERR_MD_INACTIVE);
        return -1;
    }
    VLOG(LOG_DEBUG, "Failed to ioctl for %s, errno=%m", szWhat);
    VLIB_ERR(VELM_ERR_MD_REQUEST);
    return -1;
}

RAID_INFO *velm::RaidReadForChange(const char *szPath)
{
    RAID_INFO *info = nullptr;
    // Only 1 brings a record. An inactive array, which gives 0, is refused here just like a failed
    // read. The caller frees the record with VELMRaidInfoFree.
    if (VELMRaidInfoGet(szPath, &info) != 1) {
        VLOG_ERR("Failed to get RAID '%s' info. Can not add disk into it. ", szPath);
        return nullptr;
    }
    return info;
}

bool velm::RaidLevelBit(int mdLevel, RAID_LEVEL_BIT &bit)
{
    switch (mdLevel) {
    case 0:
        bit = RAID_LEVEL_0;
        return true;
    case 1:
        bit = RAID_LEVEL_1;
        return true;
    case 5:
        bit = RAID_LEVEL_5;
        return true;
    case 6:
        bit = RAID_LEVEL_6;
        return true;
    case 10:
        bit = RAID_LEVEL_10;
        return true;
    case -1:
        bit = RAID_LEVEL_LINEAR;
        return true;
    default:
        // Cleared so that a caller that carries on after false does not use a stale level.
        bit = 0;
        return false;
    }
}

// Appends the matching names to what the vector already holds. A folder that is not there counts
// as success with no names. pMissing is written only when the folder cannot be opened, so the
// caller must set it to false beforehand.
bool velm::RaidListNames(const std::string &dir, const char *szPrefix, std::vector<std::string> &names,
                         bool *pMissing)
{
    DIR *d = opendir(dir.c_str());
    if (!d) {
        bool missing = errno == ENOENT || errno == ENOTDIR;
        if (pMissing)
            *pMissing = missing;
        return missing;
    }
    size_t len = strlen(szPrefix);
    // readdir returns null both at the end and on an error, and only errno tells them apart. It is
    // cleared before the loop and saved before closedir can change it.
    errno = 0;
    while (struct dirent *e = readdir(d))
        if (strncmp(e->d_name, szPrefix, len) == 0)
            names.push_back(e->d_name);
    const int err = errno;
    closedir(d);
    if (err != 0) {
        // Put back for the caller, whose message prints it with "%m".
        errno = err;
        return false;
    }
    // Folder order is arbitrary, so sorting makes results repeatable. The order is by text:
    // "volume.10" comes before "volume.2".
    std::sort(names.begin(), names.end());
    return true;
}

bool velm::RaidMemberNames(const char *szPath, int mdNum, std::vector<std::string> &names)
{
    std::string dir = RaidSysfsPath(mdNum, "");
    // The empty entry name leaves a slash at the end of the path, which is dropped here.
    dir.pop_back();
    bool missing = false;
    if (!RaidListNames(dir, "dev-", names, &missing)) {
        VLOG_ERR("failed to glob '%s/dev-*', errno=%m", dir.c_str());
        VLIB_ERR(VELM_ERR_MD_REQUEST);
        return false;
    }
    if (!missing)
        return true;
    // An array that cannot be asked is not taken for one that is not active, unless its
    // device is not there at all.
    int detected = VELMRaidIsDetected(szPath);
    struct stat st;
    if (detected == 0 || (detected < 0 && lstat(vlib::HostPath(szPath).c_str(), &st) != 0 && errno == ENOENT))
        return true;
    // Success with an empty list would make a running array look as if it had no members.
    VLOG_ERR("the member folder %s of %s is missing while the array runs or cannot be asked", dir.c_str(), szPath);
    VLIB_ERR(VELM_ERR_MD_REQUEST);
    return false;
}

// Number 2 and "array_state" give "/sys/block/md2/md/array_state", with the root prefix applied.
std::string velm::RaidSysfsPath(int mdNum, const char *szEntry)
{
    return vlib::rooted("/sys/block/md" + std::to_string(mdNum) + "/md/" + szEntry);
}

// /proc/devices is read on the first call only. The answer, even a -1, is kept until
// RaidMdpMajorReset.
int velm::RaidMdpMajor()
{
    if (!gMdpKnown) {
        gMdpMajor = ReadMdpMajor();
        gMdpKnown = true;
    }
    return gMdpMajor;
}

void velm::RaidMdpMajorReset()
{
    gMdpKnown = false;
    gMdpMajor = -1;
}

velm::RaidRunResult velm::RaidMdadm(const std::vector<std::string> &args, int outFd)
{
    std::vector<std::string> argv;
    // Callers pass the arguments alone, so the program's path has to go in front.
    argv.push_back(vlib::rooted(kMdadm));
    argv.insert(argv.end(), args.begin(), args.end());
    RaidRunResult result;
    result.exitCode = RunStatus(argv, outFd, &result.raw);
    return result;
}

// Meant for messages: the arguments are joined with spaces and not quoted, so the text may not
// split back into the same arguments.
std::string velm::RaidMdadmText(const std::vector<std::string> &args)
{
    std::string text = kMdadm;
    for (const std::string &a : args)
        text += " " + a;
    return text;
}

// These codes say that the array is not there or not running. VELMRaidInfoEnum skips such arrays
// and fails on other codes.
bool velm::RaidReadVanished(int code)
{
    return code == VELM_ERR_MD_PATH || code == VLIB_ERR_NO_FILE || code == VELM_ERR_MD_INACTIVE;
}
