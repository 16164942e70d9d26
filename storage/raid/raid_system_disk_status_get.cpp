#include "raid_int.hpp"
#include "velm/disk.h"
#include "velm/raid.h"
#include "vlib/log.h"

int VELMRaidSystemDiskStatusGet(const RAID_SYSTEM_INFO *pSys, const char *szDisk, int *pStatus)
{
    int root = 0, swap = 0;
    int found = VELMRaidSystemDiskStatusDetailGet(pSys, szDisk, &root, &swap);
    if (found < 0) {
        VLOG(LOG_DEBUG, "Fail to get system disk detail status");
        return -1;
    }
    int status = RAID_DISK_NOT_MEMBER;
    if (found == 1) {
        // Swap counts only for a disk meant to carry it; one that is not must stay out of it.
        int assigned = VELMDiskIsAssignedToSwap(szDisk);
        bool swapOk = assigned > 0 ? velm::RaidDiskStatusIsHealthy(swap)
                                   : assigned == 0 && swap == RAID_DISK_NOT_MEMBER;
        status = velm::RaidDiskStatusIsHealthy(root) && swapOk ? RAID_STATUS_NORMAL : RAID_STATUS_DEGRADED;
    }
    if (pStatus)
        *pStatus = status;
    return found;
}
