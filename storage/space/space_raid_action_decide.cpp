// The array actions that bring the new disks of a partition plan into a hybrid space:
// repair a degraded array, grow one, turn a one-disk RAID 1 into two disks or RAID 1 into
// RAID 5, or create the array of a new tier.
#include <string.h>

#include <string>

#include "build_int.hpp"
#include "velm/disk.h"
#include "velm/space_ops.h"
#include "vlib/error.h"
#include "vlib/log.h"

namespace {

// The device of the element's partition on a disk; false when it has no path.
bool PartitionOf(const char *szDisk, int partNo, char *szPath, int cbPath)
{
    if (VELMDiskDevicePartitionPathGet(szDisk, partNo, szPath, cbPath) != 0) {
        VLOG_ERR("Failed to get partition %d of %s", partNo, szDisk);
        return false;
    }
    return true;
}

bool AddPartition(SPACE_RAID_ACTION *pAction, const char *szDisk, int partNo)
{
    char szPath[128];
    return PartitionOf(szDisk, partNo, szPath, sizeof(szPath)) && VLIBCSzListPush(&pAction->pDevices, szPath) >= 0;
}

// Starts an action with an empty device list; the callers add the partitions afterwards. The
// element gives only its size and, for the log, its number, and its disks are not touched here.
SPACE_RAID_ACTION *NewAction(const char *szRaidPath, int level, int code, const SPACE_PARTITION *pPart)
{
    SPACE_RAID_ACTION *pAction = VELMSpaceRaidActionAlloc();
    if (!pAction) {
        VLOG_ERR("Failed to search partition number in space RAID: part number = %d ", pPart->partNo);
        return nullptr;
    }
    // The >= keeps room for the NUL that strcpy writes.
    if (strlen(szRaidPath) >= sizeof(pAction->szRaidPath)) {
        VLOG_ERR("RAID path too long: %s", szRaidPath);
        VELMSpaceRaidActionFree(pAction);
        return nullptr;
    }
    strcpy(pAction->szRaidPath, szRaidPath);
    pAction->level = level;
    pAction->action = code;
    pAction->ullSize = pPart->ullSize;
    return pAction;
}

// The action takes the partition of the element's first disk, which leaves the element.
bool TakeFirstDisk(SPACE_RAID_ACTION *pAction, SPACE_PARTITION *pPart)
{
    if (!AddPartition(pAction, VLIBCSzListGet(pPart->pDisks, 0), pPart->partNo))
        return false;
    // The disk leaves the element only once its partition is in the action, so a failed add keeps
    // the element as it was.
    VLIBCSzListRemove(pPart->pDisks, 0);
    return true;
}

// Ends the life of pAction in the caller: it is freed when ok is false and otherwise handed to the
// list. Callers must not use it afterwards.
int Finish(SPACE_RAID_ACTION *pAction, bool ok, SPACE_RAID_ACTION **ppList)
{
    if (!ok) {
        VELMSpaceRaidActionFree(pAction);
        return -1;
    }
    VELMSpaceRaidActionInsert(ppList, pAction);
    return 0;
}

// A repair takes one disk only. Further disks stay in the element, where ExistingTier finds them
// for the growth that follows.
int RepairDecide(const RAID_INFO *pRaid, SPACE_PARTITION *pPart, SPACE_RAID_ACTION **ppList)
{
    SPACE_RAID_ACTION *pAction = NewAction(pRaid->szPath, pRaid->level, SPACE_RAID_ACTION_REPAIR, pPart);
    return pAction ? Finish(pAction, TakeFirstDisk(pAction, pPart), ppList) : -1;
}

}  // namespace

// Makes exactly one conversion action for a RAID 1 designed for one or two disks, and takes at
// most one disk from the element. What is left there is the caller's to place, as Raid1ThenExpand
// does.
int SpaceRaidActionRaid1Decide(const RAID_INFO *pRaid, SPACE_PARTITION *pPart, SPACE_RAID_ACTION **ppList)
{
    int disks = pPart && pPart->pDisks ? pPart->pDisks->nItem : 0;
    if (!pRaid || pRaid->level != RAID_LEVEL_1 || disks < 1 || !ppList) {
        VLOG_ERR("Bad parameters: level:%d, number of disk: %d", pRaid ? (int)pRaid->level : -1, disks);
        return -1;
    }
    if (pRaid->raidDisks != 1 && pRaid->raidDisks != 2) {
        VLOG_ERR("illegal designed disk count: %d ", pRaid->raidDisks);
        return -1;
    }
    const RAID_DISK *second = pRaid->pDisks ? pRaid->pDisks->pNext : nullptr;
    // A two-disk array that shows a single member is accepted only when it is degraded; in any
    // other state the member list contradicts the array.
    if (pRaid->raidDisks == 2 && !second && pRaid->status != RAID_STATUS_DEGRADED) {
        VLOG_ERR("illegal designed disk count: %d , only 1 disk has been seen", 2);
        return -1;
    }
    // One designed disk and one new disk give a two-disk RAID 1. One designed disk with two or
    // more new disks, or two designed disks with any number of new ones, lead to RAID 5.
    int code = pRaid->raidDisks == 1 && disks == 1 ? SPACE_RAID_ACTION_BASIC_TO_RAID1 : SPACE_RAID_ACTION_RAID1_TO_RAID5;
    SPACE_RAID_ACTION *pAction = NewAction(pRaid->szPath, pRaid->level, code, pPart);
    if (!pAction)
        return -1;
    if (pRaid->raidDisks == 2 && second) {
        // The array's second member joins the RAID 5 made from the first; the new disks
        // stay in the element for the growth that follows.
        char szDisk[128];
        // The member's path is reduced to its disk and built again from partNo, the same way as
        // the paths of the new disks.
        bool ok = VELMDiskPartitionNumRemove(second->szDevPath, szDisk, sizeof(szDisk)) == 0 &&
                  AddPartition(pAction, szDisk, pPart->partNo);
        return Finish(pAction, ok, ppList);
    }
    return Finish(pAction, TakeFirstDisk(pAction, pPart), ppList);
}

// Puts the partitions of all disks still in the element into one growth action, so it has to run
// after a repair or conversion has taken its share.
int SpaceRaidActionExpandDecide(const RAID_INFO *pRaid, SPACE_PARTITION *pPart, SPACE_RAID_ACTION **ppList)
{
    if (!pRaid || !pPart || !pPart->pDisks || !ppList) {
        VLOG_ERR("Bad parameters");
        return -1;
    }
    SPACE_RAID_ACTION *pAction = NewAction(pRaid->szPath, pRaid->level, SPACE_RAID_ACTION_EXPAND, pPart);
    if (!pAction)
        return -1;
    bool ok = true;
    for (int i = 0; ok && i < pPart->pDisks->nItem; ++i)
        ok = AddPartition(pAction, VLIBCSzListGet(pPart->pDisks, i), pPart->partNo);
    // The element is emptied only when every partition was added, so the disks are not lost from
    // it on a failure.
    if (ok)
        VLIBCSzListReset(pPart->pDisks);
    return Finish(pAction, ok, ppList);
}

namespace {

// The conversion runs first because it settles which disks remain. A healthy two-disk RAID 1 with
// one new disk gives two actions: the conversion uses the second member, and the new disk is left
// for the growth. A one-disk RAID 1 with one new disk gives only the conversion.
int Raid1ThenExpand(const RAID_INFO *pRaid, SPACE_PARTITION *pPart, SPACE_RAID_ACTION **ppList)
{
    if (SpaceRaidActionRaid1Decide(pRaid, pPart, ppList) != 0)
        return -1;
    return pPart->pDisks->nItem > 0 ? SpaceRaidActionExpandDecide(pRaid, pPart, ppList) : 0;
}

int ExistingTier(const RAID_INFO *pRaid, SPACE_PARTITION *pPart, SPACE_RAID_ACTION **ppList)
{
    if (pRaid->status == RAID_STATUS_CRASHED) {
        VLOG_ERR("RAID should not be crashed");
        return -1;
    }
    if (pRaid->status == RAID_STATUS_DEGRADED) {
        // With two or more new disks a degraded RAID 1 needs no repair action of its own, as the
        // conversion goes straight to RAID 5.
        if (pRaid->level == RAID_LEVEL_1 && pPart->pDisks->nItem > 1)
            return Raid1ThenExpand(pRaid, pPart, ppList);
        // In the other degraded cases the first new disk repairs the array and the rest fall
        // through to the growth below. A degraded RAID 5 with three new disks gets one for the
        // repair and two for the growth.
        if (RepairDecide(pRaid, pPart, ppList) != 0)
            return -1;
        if (pPart->pDisks->nItem == 0)
            return 0;
    }
    switch (pRaid->level) {
    case RAID_LEVEL_1:
        return Raid1ThenExpand(pRaid, pPart, ppList);
    case RAID_LEVEL_5:
    case RAID_LEVEL_6:
        return SpaceRaidActionExpandDecide(pRaid, pPart, ppList);
    default:
        VLOG_ERR("MXR RAID should not contains RAID other than RAID 1/5/6");
        return -1;
    }
}

// The smallest number of disks for a new tier: two make a RAID 1 with one redundant disk, four a
// RAID 6 with two.
int MinimalTierDisks(int redundancy)
{
    if (redundancy == 1)
        return 2;
    if (redundancy == 2)
        return 4;
    VLOG_ERR("redundant disk count (%d) should be 1 or 2", redundancy);
    VLOG_ERR("Failed to get minimal disk for MXR");
    return -1;
}

// The free array path of the n-th new tier of this decision (from 0): the names are not
// reserved, so each new tier takes the next of the first n + 1 free ones.
bool NewTierPath(int n, const SPACE_PARTITION *pPart, char *szPath, size_t cbPath)
{
    PVLIB_SZLIST pNames = VLIBCSzListAlloc(128);
    if (!pNames) {
        VLOG_ERR("Failed to allocate list, errno=%X", VLIBCErrGet());
        return false;
    }
    bool ok = false;
    // For n = 1 two names are requested and the one at index 1 is used. Taking index 0 again would
    // give two new tiers of one decision the same path.
    if (VELMSpacePathUnusedGet(SPACE_NAME_MD, n + 1, &pNames) != 0)
        VLOG_ERR("Failed to search partition number in space RAID: part number = %d ", pPart->partNo);
    else if (pNames->nItem <= n)
        VLOG_ERR("Failed to get unused RAID Path");
    else if (strlen(VLIBCSzListGet(pNames, n)) >= cbPath)
        VLOG_ERR("Failed to get unused RAID Path");
    else {
        strcpy(szPath, VLIBCSzListGet(pNames, n));
        ok = true;
    }
    VLIBCSzListFree(pNames);
    return ok;
}

int NewTier(const SPACE_INFO *pSpace, SPACE_PARTITION *pPart, int *pNewTiers, SPACE_RAID_ACTION **ppList)
{
    int minimal = MinimalTierDisks(pSpace->raidRedundancy);
    if (minimal < 0)
        return -1;
    int disks = pPart->pDisks->nItem;
    // Too few disks is not an error: the element yields no action and the decision goes on. With a
    // redundancy of 2, three disks are skipped and four become a RAID 6.
    if (disks < minimal)
        return 0;
    char szPath[64];
    if (!NewTierPath(*pNewTiers, pPart, szPath, sizeof(szPath)))
        return -1;
    // With a redundancy of 1, two disks make a RAID 1 and three or more a RAID 5.
    int level = pSpace->raidRedundancy == 2 ? RAID_LEVEL_6 : disks > 2 ? RAID_LEVEL_5 : RAID_LEVEL_1;
    SPACE_RAID_ACTION *pAction = NewAction(szPath, level, SPACE_RAID_ACTION_CREATE, pPart);
    if (!pAction)
        return -1;
    bool ok = true;
    for (int i = 0; ok && i < disks; ++i)
        ok = AddPartition(pAction, VLIBCSzListGet(pPart->pDisks, i), pPart->partNo);
    // Counted only for a tier that got an action, so a skipped element does not use up a free
    // name.
    ++*pNewTiers;
    return Finish(pAction, ok, ppList);
}

// Walks the plan and adds the actions of each element to *ppList. On a failure the actions made so
// far stay in the list for the caller to free, and disks already taken out of earlier elements are
// not put back, so the plan cannot be used for a second attempt.
int HybridDecide(int task, SPACE_INFO *pSpace, SPACE_PARTITION *pPlan, SPACE_RAID_ACTION **ppList)
{
    if (task != SPACE_TASK_REPAIR && task != SPACE_TASK_EXPAND) {
        VLOG_ERR("Not support task for sysdef RAID: %d", task);
        return -1;
    }
    int newTiers = 0;
    for (SPACE_PARTITION *pPart = pPlan; pPart; pPart = pPart->pNext) {
        if (!pPart->pDisks) {
            VLOG_ERR("Bad parameters");
            return -1;
        }
        // Only the partition number is set in the filter, since it is what ties a plan element to
        // its array. A result of 1 means that the space already has an array for that number, and
        // 0 means that the element starts a new tier.
        RAID_LIST_FILTER filter;
        memset(&filter, 0, sizeof(filter));
        filter.pPartNum = &pPart->partNo;
        RAID_INFO *pRaid = nullptr;
        int rc = VELMRaidListSearch(pSpace->pRaidList, &filter, &pRaid);
        if (rc < 0) {
            VLOG_ERR("Failed to search partition number in space RAID: part number = %d ", pPart->partNo);
            return -1;
        }
        rc = rc == 1 ? ExistingTier(pRaid, pPart, ppList) : NewTier(pSpace, pPart, &newTiers, ppList);
        if (rc != 0)
            return -1;
    }
    return 0;
}

}  // namespace

// Decides only for hybrid spaces on SPACE_DEV_VG_PART5. The disk lists of pPlan are consumed on
// the way: disks that go into a repair, conversion or growth are removed from their element, while
// those of a new tier stay listed.
int VELMSpaceRaidActionDecide(int task, SPACE_INFO *pSpace, SPACE_PARTITION *pPlan, SPACE_RAID_ACTION **ppOut)
{
    if (!pSpace || !pPlan || !ppOut) {
        VLOG_ERR("Bad parameters");
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    switch (pSpace->devType) {
    case SPACE_DEV_VG_PART5: {
        // Collected in a local list, so *ppOut changes only when the whole plan could be decided.
        // It may then be null, for example when the only element has too few disks for a new tier.
        SPACE_RAID_ACTION *pList = nullptr;
        if (HybridDecide(task, pSpace, pPlan, &pList) != 0) {
            VELMSpaceRaidActionFree(pList);
            return -1;
        }
        *ppOut = pList;
        return 0;
    }
    case SPACE_DEV_MD:
    case SPACE_DEV_VG_PART3:
        VLOG_ERR("Not support customize and Multiple RAID yet");
        return -1;
    case SPACE_DEV_DISK:
        VLOG_ERR("Single Disk Space can not decide RAID action");
        return -1;
    case SPACE_DEV_MD_ABOVE100:
    case SPACE_DEV_MD_MIXED:
        VLOG_ERR("Not support old EBox RAID yet");
        return -1;
    // Other device types succeed without an action and without a write to *ppOut, so the caller
    // has to set it before the call.
    default:
        return 0;
    }
}
