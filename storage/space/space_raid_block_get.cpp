#include "velm/raid.h"
#include "velm/space.h"
#include "vlib/log.h"

int VELMSpaceRaidBlockGet(const RAID_INFO *pRaid, VELM_BLOCK *pBlock)
{
    if (!pRaid || !pBlock) {
        VLOG_ERR("Bad parameters");
        return -1;
    }
    for (const RAID_DISK *d = pRaid->pDisks; d; d = d->pNext) {
        int rc = VELMSpaceDiskBlockGet(d->szDevPath, pBlock);
        if (rc == 1)
            return 1;
        if (rc < 0)
            VLOG_ERR("Failed to get VELM-block of '%s'", d->szDevPath);
    }
    return 0;
}
