/*
 * Builds a disk record from one member folder of an md array in sysfs. The folder's name gives the
 * device path, and its state and slot entries give the status and slot number. The record is
 * allocated only after both entries were read, and on success it belongs to the caller.
 */
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "raid_int.hpp"
#include "velm/raid.h"
#include "velm/storage_err.h"
#include "vlib/error.h"
#include "vlib/log.h"

namespace {

// The member's slot: -1 for "none", else its decimal value. false when the entry
// cannot be read or holds anything else.
bool ReadSlot(const std::string &dir, int &slot, bool &none)
{
    std::string path = dir + "/slot";
    FILE *fp = fopen(path.c_str(), "re");
    if (!fp) {
        VLOG(LOG_DEBUG, "failed to fopen %s, errno=%m", path.c_str());
        VLIB_ERR(VLIB_ERR_OPEN);
        return false;
    }
    char line[32];
    bool read = fgets(line, sizeof(line), fp) != nullptr;
    fclose(fp);
    if (!read) {
        VLOG(LOG_DEBUG, "Failed get disk slot, errno=%m");
        VLIB_ERR(VLIB_ERR_READ);
        return false;
    }
    // The newline has to go first, or neither the exact "none" test nor the check for trailing
    // characters below would pass.
    line[strcspn(line, "\r\n")] = '\0';
    none = strstr(line, "none") != nullptr;
    if (strcmp(line, "none") == 0) {
        slot = -1;
        return true;
    }
    char *end = nullptr;
    // strtol reports overflow only through errno, so an old value must be cleared first. The upper
    // bound keeps the cast to int lossless where long is wider.
    errno = 0;
    long v = strtol(line, &end, 10);
    if (end == line || *end != '\0' || errno || v < 0 || v > 0x7fffffff) {
        VLOG(LOG_DEBUG, "Failed get disk slot, errno=%m");
        VLIB_ERR(VLIB_ERR_READ);
        return false;
    }
    slot = (int)v;
    return true;
}

// The order of the tests decides when a state holds several words: "faulty" wins over "error", and
// "error" over "in_sync". Since parts of words match, "in_sync,write_error" gives RAID_DISK_ERROR.
// A state with none of the known words counts as in sync. A plain "spare" is RAID_DISK_SPARE when
// its slot is "none", else RAID_DISK_SPARE_SLOT.
int StatusOf(const char *state, bool slotNone)
{
    if (strstr(state, "faulty"))
        return RAID_DISK_FAULTY;
    if (strstr(state, "error"))
        return RAID_DISK_ERROR;
    if (strstr(state, "in_sync") || !strstr(state, "spare"))
        return RAID_DISK_IN_SYNC;
    return slotNone ? RAID_DISK_SPARE : RAID_DISK_SPARE_SLOT;
}

}  // namespace

int VELMRaidDiskCreate(const char *szDir, RAID_DISK **ppDisk)
{
    if (!szDir || !ppDisk) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    // Only the last path component is searched, so a "dev-" in a parent folder's name cannot be
    // taken for the member's.
    const char *base = strrchr(szDir, '/');
    base = base ? base + 1 : szDir;
    const char *tag = strstr(base, "dev-");
    if (!tag || tag[4] == '\0') {
        VLOG(LOG_DEBUG, "Failed to strstr %s, errno=%m", szDir);
        VLIB_ERR(VELM_ERR_MD_MEMBER_NAME);
        return -1;
    }
    std::string dir(szDir);
    char state[32];
    if (velm::RaidSysfsLineRead((dir + "/state").c_str(), state, sizeof(state)) != 0) {
        VLOG(LOG_DEBUG, "Failed to get status from %s, errno=0X%X", szDir, VLIBCErrGet());
        return -1;
    }
    int slot = -1;
    bool none = false;
    if (!ReadSlot(dir, slot, none)) {
        VLOG(LOG_DEBUG, "Failed to get slot of %s, errno=0X%X", szDir, VLIBCErrGet());
        return -1;
    }
    RAID_DISK *disk = VELMRaidDiskListAlloc();
    if (!disk)
        return -1;
    // "dev-sda3" becomes "/dev/sda3". A name that does not fit is refused, since a cut one could
    // name another device.
    int n = snprintf(disk->szDevPath, sizeof(disk->szDevPath), "/dev/%s", tag + 4);
    if (n < 0 || (size_t)n >= sizeof(disk->szDevPath)) {
        free(disk);
        VLOG(LOG_DEBUG, "Failed to strstr %s, errno=%m", szDir);
        VLIB_ERR(VELM_ERR_MD_MEMBER_NAME);
        return -1;
    }
    disk->status = StatusOf(state, none);
    disk->slot = slot;
    *ppDisk = disk;
    return 0;
}
