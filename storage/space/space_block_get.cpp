#include "velm/raid.h"
#include "velm/space.h"
#include "vlib/log.h"

int VELMSpaceBlockGet(const SPACE_INFO *pSpace, VELM_BLOCK *pBlock)
{
    if (!pSpace || !pBlock) {
        VLOG_ERR("Bad parameters");
        return -1;
    }
    if (pSpace->devType == SPACE_DEV_DISK)
        return VELMSpaceDiskBlockGet(pSpace->szPath, pBlock);
    for (const RAID_LIST *n = pSpace->pRaidList; n; n = n->pNext) {
        if (!n->pInfo) {
            VLOG_ERR("failed to get RAID block of [%s]", pSpace->szPath);
            continue;
        }
        if (VELMSpaceRaidBlockGet(n->pInfo, pBlock) == 1)
            return 1;
    }
    return 0;
}
