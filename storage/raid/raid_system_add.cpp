/*
 * Joins a disk to the system arrays: partition 1 goes into /dev/md0 first, then partition 2 into
 * /dev/md1 if the disk is assigned to swap.
 */
#include "velm/disk.h"
#include "velm/raid.h"
#include "vlib/error.h"
#include "vlib/log.h"

int VELMRaidSystemAdd(const char *szDisk)
{
    if (!szDisk) {
        VLOG_ERR("Bad parameters");
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    char part[64];
    if (VELMDiskDevicePartitionPathGet(szDisk, 1, part, sizeof(part)) != 0 || VELMRaidAdd("/dev/md0", part) != 0) {
        VLOG_ERR("Failed to add %s into /dev/md0", szDisk);
        return -1;
    }
    // A disk without its share of the swap array keeps partition 2 for itself.
    if (VELMDiskIsAssignedToSwap(szDisk) < 1)
        return 0;
    // Partition 1 stays in /dev/md0 when this step fails, so -1 does not mean that nothing
    // changed.
    if (VELMDiskDevicePartitionPathGet(szDisk, 2, part, sizeof(part)) != 0 || VELMRaidAdd("/dev/md1", part) != 0) {
        VLOG_ERR("Failed to add %s into /dev/md1", szDisk);
        return -1;
    }
    return 0;
}
