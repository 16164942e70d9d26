// Whether a space can take a task with the disks offered: the expansion check and the
// repair check.
#include "velm/space_ops.h"
#include "vlib/error.h"
#include "vlib/log.h"

// Tests the offered disks first (in use, size), then the space, then the disk count. The count has
// to come last, because VELMSpaceCanDo fills in the limits it is measured against. Bad parameters
// answer 0, just like a refusal.
int SpaceCanExpand(int task, SPACE_TASK_CTX *pCtx)
{
    if (!pCtx || !pCtx->pSpace || !pCtx->pNewDisks || pCtx->pNewDisks->nItem == 0) {
        VLOG_ERR("bad parameters");
        return 0;
    }
    const VLIB_SZLIST *pDisks = pCtx->pNewDisks;
    // Any nonzero result refuses, so a check that could not be carried out counts as a disk in
    // use.
    if (VELMSpaceDiskIsInUse(pDisks) != 0) {
        VLIB_ERR(VELM_ERR_DISK_IN_USE);
        VLOG_ERR("stop expanding space, because 1 of disk is in used.");
        return 0;
    }
    if (VELMSpaceDiskIsSizeEnoughForAction(task, pCtx->pSpace, pDisks) != 0) {
        VLOG_ERR("disk size is not enough.");
        return 0;
    }
    SPACE_CANDO_LIMITS limits = {0, 0, 0};
    // Only 1 lets the task through; the 0 and the -1 of VELMSpaceCanDo are both refusals.
    if (VELMSpaceCanDo(task, pCtx->pSpace, &limits) != 1) {
        VLIB_ERR(VELM_ERR_TASK_REFUSED);
        return 0;
    }
    if (VELMSpaceDiskCheckLimit(pDisks, &limits) != 0) {
        VLOG_ERR("disk count is not enough.");
        return 0;
    }
    return 1;
}

namespace {

// Returns 0 so that a check can set the error, log the reason and refuse in one statement.
int Refused(const char *szWhy)
{
    VLIB_ERR(VELM_ERR_TASK_REFUSED);
    VLOG_ERR("%s", szWhy);
    return 0;
}

// Judges one repair item. A target marked newArray is measured by the disk limits for a RAID
// level; any other target must be an array of this space that can take the task, and that array's
// own limits apply.
int ItemCan(int task, const SPACE_INFO *pSpace, const SPACE_REPAIR_ITEM *pItem)
{
    SPACE_CANDO_LIMITS limits = {0, 0, 0};
    if (VELMSpaceDiskIsInUse(pItem->pDisks) != 0) {
        VLIB_ERR(VELM_ERR_DISK_IN_USE);
        VLOG_ERR("stop repairing space, because 1 of disk is in used.");
        return 0;
    }
    if (!pItem->pTarget)
        return Refused("repair item without target");
    if (pItem->pTarget->newArray) {
        // The level comes from the first array of the space, so a space without one offers nothing
        // to measure the disks against.
        const RAID_INFO *pFirst = pSpace->pRaidList ? pSpace->pRaidList->pInfo : nullptr;
        if (!pFirst)
            return Refused("space has no RAID");
        SpaceRaidDiskLimitGet(pFirst->level, &limits);
        if (VELMSpaceDiskCheckLimit(pItem->pDisks, &limits) != 0) {
            VLOG_ERR("disk count does not meet specification.");
            return 0;
        }
        return 1;
    }
    // Only the path is matched; the other filter fields stay null.
    RAID_LIST_FILTER filter = {pItem->pTarget->szRaidPath, nullptr, nullptr, RAID_FILTER_KEY_PATH};
    RAID_INFO *pRaid = nullptr;
    // A target that is no array of this space cannot be repaired through it.
    if (VELMRaidListSearch(pSpace->pRaidList, &filter, &pRaid) != 1)
        return Refused("repair target is no RAID of the space");
    if (VELMSpaceIsRaidCanDo(task, pRaid, &limits) != 1) {
        VLOG_ERR("RAID [%s] can NOT be [%d]", pRaid->szPath, task);
        return 0;
    }
    if (VELMSpaceDiskCheckLimit(pItem->pDisks, &limits) != 0) {
        VLOG_ERR("disk size or count is not enough.");
        return 0;
    }
    return 1;
}

}  // namespace

int SpaceCanRepair(int task, SPACE_TASK_CTX *pCtx)
{
    if (!pCtx || !pCtx->pSpace) {
        VLOG_ERR("bad parameters");
        return 0;
    }
    if (!pCtx->pRepairs)
        return Refused("nothing to repair");
    // One refused item refuses the whole repair, and the items after it are not looked at.
    for (const SPACE_REPAIR_ITEM *pItem = pCtx->pRepairs; pItem; pItem = pItem->pNext)
        if (ItemCan(task, pCtx->pSpace, pItem) != 1)
            return 0;
    return 1;
}

// SPACE_DEV_VG_PART3 goes to the repair check for any task, and is refused there if no repairs are
// listed. SPACE_DEV_MD goes there only when repairs are listed. All else is judged as an
// expansion, which needs pNewDisks.
int VELMSpaceCanDoTask(int task, SPACE_TASK_CTX *pCtx)
{
    if (!pCtx || !pCtx->pSpace) {
        VLOG_ERR("bad parameters");
        return 0;
    }
    int devType = pCtx->pSpace->devType;
    if (devType == SPACE_DEV_VG_PART3 || (devType == SPACE_DEV_MD && pCtx->pRepairs))
        return SpaceCanRepair(task, pCtx);
    return SpaceCanExpand(task, pCtx);
}
