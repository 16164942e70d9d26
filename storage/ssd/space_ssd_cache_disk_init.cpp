#include <string.h>
#include <syslog.h>

#include <string>

#include "space/space_prep_int.hpp"
#include "velm/disk.h"
#include "velm/partition.h"
#include "velm/raid.h"
#include "velm/ssd.h"
#include "vlib/error.h"
#include "vlib/log.h"
#include "vlib/velminfo.h"

namespace {

constexpr uint64_t kCacheStart = 256;
constexpr unsigned kRaidMemberType = 0xfd;

struct SystemArray {
    RAID_INFO *pInfo;
    const char *szName;  /* "root" or "swap" */
};

/* Takes the disk's member out of a system array, never its last active one. The record's
 * count of active members follows each removal, so that a second disk of the same list
 * cannot take the last one. 0 / -1. */
int SystemArrayLeave(const SystemArray &array, const char *szDisk)
{
    RAID_DISK *member = nullptr;
    int found = VELMRaidDiskListSearch(array.pInfo->pDisks, szDisk, &member);
    if (found < 0)
        return -1;
    if (found == 0)
        return 0;
    if (array.pInfo->activeDisks <= 1) {
        VLOG_ERR("Not enough %s device. Can't remove [%s] from %s", array.szName, szDisk,
                 array.pInfo->szPath + strlen("/dev/"));
        VLIB_ERR(VLIB_ERR_REFUSED);
        return -1;
    }
    if (VELMRaidRemoveDisk(array.pInfo->szPath, member->szDevPath, 1) != 0) {
        VLOG_ERR("Fail to remove [%s] from %s device. [0x%04X %s:%d]", szDisk, array.szName, VLIBCErrGet(),
                 VLIBCErrFileGet(), VLIBCErrLineGet());
        return -1;
    }
    if (member->status & RAID_DISK_IN_SYNC)
        --array.pInfo->activeDisks;
    return 0;
}

/* One disk out of the system arrays and the swap list, given its cache partition, whose
 * path is pushed onto *ppOut. 0 / -1. */
int DiskPrepare(const RAID_SYSTEM_INFO &sys, const char *szDisk, PVLIB_SZLIST *ppOut)
{
    if (SystemArrayLeave({sys.pRoot, "root"}, szDisk) != 0 || SystemArrayLeave({sys.pSwap, "swap"}, szDisk) != 0)
        return -1;
    if (VLIBCConfSupportCheck("support_config_swap") && VELMDiskAssignToSwap(szDisk, VELM_SWAP_REMOVE) != 0) {
        VLOG_ERR("Fail to remove [%s] from swap list. [0x%04X %s:%d]", szDisk, VLIBCErrGet(), VLIBCErrFileGet(),
                 VLIBCErrLineGet());
        return -1;
    }
    if (VELMPartitionClean(szDisk, PARTITION_CLEAN_ALL) != 0) {
        VLOG_ERR("Fail to clean all partitions of [%s]. [0x%04X %s:%d]", szDisk, VLIBCErrGet(), VLIBCErrFileGet(),
                 VLIBCErrLineGet());
        return -1;
    }
    VLOG(LOG_INFO, "[INFO] Clean all partitions of [%s]", szDisk);
    std::string disk = szDisk;
    PARTITION_SPEC cache = {1, kRaidMemberType, kCacheStart, 0};
    if (VELMPartitionExec(PARTITION_EXEC_CREATE, disk.data(), &cache) != 0) {
        VLOG_ERR("failed to create ssd cache on disk [%s]. [0x%04X %s:%d]", szDisk, VLIBCErrGet(),
                 VLIBCErrFileGet(), VLIBCErrLineGet());
        return -1;
    }
    char part[128];
    if (VELMDiskDevicePartitionPathGet(szDisk, 1, part, sizeof(part)) != 0) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    if (VLIBCSzListPush(ppOut, part) < 0)
        return -1;
    VLOG(LOG_INFO, "[INFO] Create [%s]", part);
    return 0;
}

}  // namespace

int VELMSpaceSSDCacheDiskInit(PVLIB_SZLIST pDisks, PVLIB_SZLIST *ppPartitions)
{
    if (!pDisks || !ppPartitions) {
        VLOG_ERR("Bad parameters");
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    // Every partition of these disks is deleted: none may serve a running array (other than
    // the system arrays, which it leaves below) or a volume group.
    if (velm::SpaceDisksRefuseLive(pDisks) != 0)
        return -1;
    RAID_SYSTEM_INFO sys = {};
    if (VELMRaidSystemGet(&sys) != 0) {
        VLOG(LOG_DEBUG, "Can not render volume status since System RAID can NOT be open.");
        return -1;
    }
    PVLIB_SZLIST out = VLIBCSzListAlloc(1024);
    int rc = out ? 0 : -1;
    if (!out)
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
    for (int i = 0; rc == 0 && i < pDisks->nItem; ++i)
        rc = DiskPrepare(sys, VLIBCSzListGet(pDisks, i), &out);
    VELMRaidSystemFree(&sys);
    if (rc != 0) {
        VLIBCSzListFree(out);
        return -1;
    }
    *ppPartitions = out;
    return 0;
}
