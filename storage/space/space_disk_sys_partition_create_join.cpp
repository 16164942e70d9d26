// The system partitions 1 and 2 of disks about to join a space: made on every disk that
// lacks them and, on models that keep their system on RAID, mirrored into /dev/md0 and
// /dev/md1.
#include <string.h>

#include <initializer_list>

#include "space_prep_int.hpp"
#include "velm/disk.h"
#include "velm/partition.h"
#include "velm/raid.h"
#include "velm/space_prep.h"
#include "vlib/error.h"
#include "vlib/log.h"
#include "vlib/velminfo.h"

namespace {

// The system arrays are grown to take a member from every slot of the model.
void GrowSystemArrays(const RAID_SYSTEM_INFO *pSys)
{
    int max = VLIBCConfMaxDisksGet();
    for (const RAID_INFO *pRaid : {pSys->pRoot, pSys->pSwap}) {
        if (pRaid->raidDisks >= max)
            continue;
        if (VELMRaidDevCountChange(pRaid->szPath, max - pRaid->raidDisks) != 0)
            VLOG_ERR("Failed to change RAID [%s] device count to %d, err=[0x%04X %s:%d]", pRaid->szPath, max,
                     VLIBCErrGet(), VLIBCErrFileGet(), VLIBCErrLineGet());
    }
}

// A partly joined internal disk gets back the system partitions missing from the arrays.
int Rejoin(const char *szDisk, const RAID_SYSTEM_INFO *pSys)
{
    int root = 0, swap = 0;
    if (VELMRaidSystemDiskStatusDetailGet(pSys, szDisk, &root, &swap) < 0) {
        VLOG_ERR("Fail to get system raid status of [%s]", szDisk);
        return -1;
    }
    char part[64];
    if (root == RAID_DISK_NOT_MEMBER &&
        (VELMDiskDevicePartitionPathGet(szDisk, 1, part, sizeof(part)) != 0 || VELMRaidAdd("/dev/md0", part) != 0)) {
        VLOG_ERR("Failed to add %s into /dev/md0", szDisk);
        return -1;
    }
    if (swap == RAID_DISK_NOT_MEMBER && VELMDiskIsAssignedToSwap(szDisk) == 1 &&
        (VELMDiskDevicePartitionPathGet(szDisk, 2, part, sizeof(part)) != 0 || VELMRaidAdd("/dev/md1", part) != 0)) {
        VLOG_ERR("Failed to add %s into /dev/md1", szDisk);
        return -1;
    }
    return 0;
}

}  // namespace

int SpaceDiskSysPartitionCreate(const char *szDisk)
{
    char dev[64];
    if (!szDisk || !velm::SpaceDevPath(szDisk, dev, sizeof(dev))) {
        VLOG_ERR("Bad parameters");
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    if (VELMPartitionClean(dev, PARTITION_CLEAN_ALL) != 0) {
        VLOG_ERR("Failed to clean all partition of %s, errno=0x%X", szDisk, VLIBCErrGet());
        return -1;
    }
    if (VELMPartitionCreate(dev, PARTITION_CREATE_SYSTEM, nullptr) != 0) {
        VLOG_ERR("Failed to create system partition of %s, errno=0x%X", szDisk, VLIBCErrGet());
        return -1;
    }
    return 0;
}

int SpaceDiskSysPartitionJoin(const char *szDisk, const DISK_PATH_INFO *pInfo, const RAID_SYSTEM_INFO *pSys)
{
    if (!szDisk || !pInfo || !pSys) {
        VLOG_ERR("Bad parameters");
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    int status = 0;
    int member = VELMRaidSystemDiskStatusGet(pSys, szDisk, &status);
    if (member < 0) {
        VLOG_ERR("Fail to get system raid status of [%s]", szDisk);
        return -1;
    }
    if (member == 1)
        return pInfo->cnrType == DISK_CNR_INTERNAL && status == RAID_STATUS_DEGRADED ? Rejoin(szDisk, pSys) : 0;
    // Only disks of the bays and of expansion units carry system partitions: any other
    // disk is refused before its partitions are deleted.
    if (pInfo->cnrType != DISK_CNR_INTERNAL && pInfo->cnrType != DISK_CNR_EBOX) {
        VLOG_ERR("Bad disk type: '%s', errno=0x%X", szDisk, VLIBCErrGet());
        return -1;
    }
    if (SpaceDiskSysPartitionCreate(szDisk) != 0) {
        VLOG_ERR("Failed to create system partition of disk path '%s', errno=0x%X", szDisk, VLIBCErrGet());
        return -1;
    }
    VLOG_ERR("[Info] Create system partition of disk path '%s', diskID.cnr=%d", szDisk, pInfo->cnrType);
    if (pInfo->cnrType == DISK_CNR_INTERNAL && VELMRaidSystemAdd(szDisk) != 0) {
        VLOG_ERR("Failed to add system partition of %s, errno=0x%X", szDisk, VLIBCErrGet());
        return -1;
    }
    return 0;
}

int SpaceDiskSysPartitionCreateOnly(const char *szDisk)
{
    if (!szDisk) {
        VLOG_ERR("Bad parameters");
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    // The system disk keeps its partitions; the comparison is of whole disk names, so
    // that sda is not taken for sdaa or sd for sda. A system device that cannot be told
    // leaves every disk alone: any of them may be it.
    char sys[64] = "", sysDisk[64] = "", disk[64] = "";
    if (VELMDiskSysDevicePathGet(sys, sizeof(sys)) != 0 || !velm::SpaceDevPath(szDisk, disk, sizeof(disk))) {
        VLOG_ERR("Failed to tell whether %s is the system disk", szDisk);
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    VELMDiskPartitionNumRemove(sys, sysDisk, sizeof(sysDisk));
    if (strcmp(disk, sysDisk) == 0)
        return 0;
    if (SpaceDiskSysPartitionCreate(szDisk) != 0) {
        VLOG_ERR("Failed to create system partition of disk path '%s', errno=0x%X", szDisk, VLIBCErrGet());
        return -1;
    }
    return 0;
}

int VELMSpaceDiskSysPartitionCreateJoin(const VLIB_SZLIST *pDisks)
{
    if (!pDisks) {
        VLOG_ERR("Bad parameters");
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    RAID_SYSTEM_INFO sys = {};
    bool onRaid = VLIBCConfSupportRaid() != 0;
    if (onRaid) {
        if (VELMRaidSystemGet(&sys) != 0) {
            VLOG_ERR("Failed to get system RAID info for %s, errno=0x%X", "/dev/md0 and /dev/md1", VLIBCErrGet());
            return -1;
        }
        GrowSystemArrays(&sys);
    }
    int rc = 0;
    for (int i = 0; i < pDisks->nItem && rc == 0; ++i) {
        const char *szDisk = VLIBCSzListGet(pDisks, i);
        DISK_PATH_INFO where;
        if (VELMDiskPathParse(szDisk, &where) != 0 ||
            (onRaid ? SpaceDiskSysPartitionJoin(szDisk, &where, &sys) : SpaceDiskSysPartitionCreateOnly(szDisk)) != 0) {
            VLOG_ERR("Failed to parse disk path %s, errno=0x%X", szDisk, VLIBCErrGet());
            rc = -1;
        }
    }
    if (onRaid)
        VELMRaidSystemFree(&sys);
    return rc;
}
