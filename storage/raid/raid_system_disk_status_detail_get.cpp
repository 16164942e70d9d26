#include "velm/raid.h"
#include "vlib/error.h"
#include "vlib/log.h"

namespace {

// The disk's member status in the array (RAID_DISK_NOT_MEMBER when absent); false when
// the search fails.
bool StatusIn(const RAID_INFO *info, const char *szDisk, int &status)
{
    RAID_DISK *found = nullptr;
    int rc = VELMRaidDiskListSearch(info->pDisks, szDisk, &found);
    if (rc < 0)
        return false;
    status = rc == 1 ? found->status : RAID_DISK_NOT_MEMBER;
    return true;
}

}  // namespace

int VELMRaidSystemDiskStatusDetailGet(const RAID_SYSTEM_INFO *pSys, const char *szDisk,
                                      int *pRootStatus, int *pSwapStatus)
{
    if (!pSys || !pSys->pRoot || !pSys->pSwap || !szDisk || !pRootStatus || !pSwapStatus) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    // The search compares disks, so a partition or a bare disk path both do.
    if (!StatusIn(pSys->pRoot, szDisk, *pRootStatus)) {
        VLOG(LOG_DEBUG, "Fail to check root RAID");
        return -1;
    }
    if (!StatusIn(pSys->pSwap, szDisk, *pSwapStatus)) {
        VLOG(LOG_DEBUG, "Fail to check swap RAID");
        return -1;
    }
    return *pRootStatus != RAID_DISK_NOT_MEMBER || *pSwapStatus != RAID_DISK_NOT_MEMBER ? 1 : 0;
}
