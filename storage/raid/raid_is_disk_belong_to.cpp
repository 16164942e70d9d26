/*
 * Decides membership by comparing the md UUID found on the disk's partition with the array's own.
 * Failures are logged or passed over and answered with 0, so 0 does not prove that the disk is
 * foreign.
 */
#include <string.h>

#include <string>

#include "velm/disk.h"
#include "velm/raid.h"
#include "vlib/log.h"

int VELMRaidIsDiskBelongTo(RAID_INFO *pInfo, const char *szDisk, int partNum)
{
    if (!pInfo || !szDisk) {
        VLOG_ERR("Bad parameters");
        return 0;
    }
    // Without a partition number the first member's is borrowed: a first member on partition 3
    // makes szDisk be examined at partition 3.
    if (partNum <= 0) {
        const char *first = pInfo->pDisks ? pInfo->pDisks->szDevPath : "";
        DISK_PATH_INFO place;
        if (!pInfo->pDisks || VELMDiskPathParse(first, &place) != 0) {
            VLOG_ERR("Bad disk path [%s]", first);
            return 0;
        }
        partNum = place.partNum;
    }
    // The UUID is read anew into the caller's record, which this call therefore modifies.
    if (VELMRaidUUIDGet(pInfo->szPath, pInfo->szUUID, sizeof(pInfo->szUUID)) != 1) {
        VLOG_ERR("Failed to get RAID uuid [%s]", pInfo->szPath);
        return 0;
    }
    char dev[160];
    if (partNum <= 0) {
        // A whole-disk member: the disk itself carries the super block.
        snprintf(dev, sizeof(dev), "%s%s", strncmp(szDisk, "/dev/", 5) == 0 ? "" : "/dev/", szDisk);
    } else if (VELMDiskDevicePartitionPathGet(szDisk, partNum, dev, sizeof(dev)) != 0) {
        VLOG_ERR("Bad disk path [%s]", szDisk);
        return 0;
    }
    RAID_SUPERBLOCK sb;
    memset(&sb, 0, sizeof(sb));
    if (VELMRaidSuperblockGet(dev, &sb) != 1)
        return 0;
    return strcmp(sb.szUUID, pInfo->szUUID) == 0 ? 1 : 0;
}
