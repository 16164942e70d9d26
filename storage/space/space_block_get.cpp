#include "storage_int.hpp"
#include "velm/raid.h"
#include "velm/space.h"
#include "vlib/error.h"
#include "vlib/log.h"

// As for one array: a block found on any member wins; without one, an array whose members
// could not all be read makes the answer an error rather than "no block".
int VELMSpaceBlockGet(const SPACE_INFO *pSpace, VELM_BLOCK *pBlock)
{
    if (!pSpace || !pBlock) {
        VLOG_ERR("Bad parameters");
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    if (pSpace->devType == SPACE_DEV_DISK)
        return VELMSpaceDiskBlockGet(pSpace->szPath, pBlock);
    velm::FirstError failed;
    for (const RAID_LIST *n = pSpace->pRaidList; n; n = n->pNext) {
        if (!n->pInfo) {
            VLOG_ERR("failed to get RAID block of [%s]", pSpace->szPath);
            continue;
        }
        int rc = VELMSpaceRaidBlockGet(n->pInfo, pBlock);
        if (rc == 1)
            return 1;
        if (rc < 0)
            failed.Keep();
    }
    return failed.Kept() ? failed.Report() : 0;
}
