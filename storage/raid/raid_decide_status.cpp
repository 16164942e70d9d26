/*
 * Works out an array's status by comparing the disks the kernel's record asks for with the members
 * that are in sync.
 */
#include "raid_int.hpp"
#include "velm/raid.h"
#include "vlib/error.h"
#include "vlib/log.h"

int VELMRaidDecideStatus(const mdu_array_info_t *pArray, const RAID_DISK *pList, int *pStatus)
{
    if (!pArray || !pStatus) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    int members = 0, inSync = 0, inError = 0;
    for (const RAID_DISK *d = pList; d; d = d->pNext) {
        ++members;
        inSync += d->status == RAID_DISK_IN_SYNC;
        inError += d->status == RAID_DISK_ERROR;
    }
    RAID_LEVEL_BIT level;
    if (!velm::RaidLevelBit(pArray->level, level)) {
        VLOG_ERR("unknown raid level: %d", pArray->level);
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    // No members at all, or a single one in error, means crashed whatever redundancy the level
    // has.
    if (members == 0 || inError > 0) {
        *pStatus = RAID_STATUS_CRASHED;
        return 0;
    }
    // With 4 disks and a parity count of 1, 3 in sync leave 1 missing: degraded. Only 2 in sync
    // leave 2 missing: crashed.
    int missing = pArray->raid_disks - inSync;
    if (missing <= 0)
        *pStatus = RAID_STATUS_NORMAL;
    else if (VELMRaidParityDiskCount(level, pArray->raid_disks) < missing)
        *pStatus = RAID_STATUS_CRASHED;
    else
        *pStatus = RAID_STATUS_DEGRADED;
    return 0;
}
