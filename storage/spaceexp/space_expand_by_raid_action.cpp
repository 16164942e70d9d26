// Growing a hybrid space by the array actions its partition plan yields, in two passes: the
// members that join existing arrays (repair, basic to RAID 1, RAID 1 to RAID 5) and their
// rebuilds first, then the new arrays of new tiers and the arrays grown by new members, the
// space map rewritten and the rebuilds of the second pass waited for.
#include <string.h>

#include "spaceexp_int.hpp"
#include "velm/raid.h"
#include "velm/space_expand.h"
#include "velm/storage_err.h"
#include "vlib/error.h"
#include "vlib/log.h"
#include "vlib/szlist.h"

namespace {

// One expansion's working state; the bad-sector remapping of its new arrays is switched off
// again and everything freed when it ends, whatever the outcome.
struct Expansion {
    SPACE_TASK_CTX *pCtx = nullptr;
    SPACE_RAID_ACTION *pActions = nullptr;
    PVLIB_SZLIST pChanged = nullptr;
    PVLIB_SZLIST pRemapped = nullptr;
    int waitMask = 0;
    ~Expansion()
    {
        for (int i = 0; pRemapped && i < pRemapped->nItem; ++i) {
            const char *szPath = VLIBCSzListGet(pRemapped, i);
            VLOG(LOG_INFO, "close bad sector of RAID: %s", szPath);
            VELMRaidBadSectorRemap(szPath, 0);
        }
        VLIBCSzListFree(pRemapped);
        VLIBCSzListFree(pChanged);
        VELMSpaceRaidActionFree(pActions);
    }
};

void SpaceTaskProgress(SPACE_TASK_CTX *pCtx, int event, VLIB_SZLIST *pList)
{
    if (!pCtx->fnProgress)
        return;
    SPACE_PROGRESS progress = {event, pList, pCtx->pSpace};
    pCtx->fnProgress(&progress);
}

// The array states a finished rebuild may leave: a space that survives two lost members
// may stay degraded. 0 accepts every state.
int WaitMask(int redundancy)
{
    if (redundancy == 1)
        return RAID_STATUS_NORMAL;
    if (redundancy == 2)
        return RAID_STATUS_NORMAL | RAID_STATUS_DEGRADED;
    VLOG_ERR("redundant disk count (%d) should be 1 or 2", redundancy);
    return 0;
}

bool Wait(const Expansion &x, const char *szPath)
{
    if (VELMRaidRebuildWait(szPath, x.waitMask) != 0) {
        VLOG_ERR("RAID '%s' rebuilding err. Stop waiting", szPath);
        VLIB_ERR(VELM_ERR_MD_REQUEST);
        return false;
    }
    return true;
}

// The array's record, or null (logged).
RAID_INFO *ReadArray(const char *szPath)
{
    RAID_INFO *pRaid = nullptr;
    if (VELMRaidInfoGet(szPath, &pRaid) != 1 || !pRaid) {
        VLOG_ERR("Failed to get RAID info of '%s'", szPath);
        VELMRaidInfoFree(pRaid);
        return nullptr;
    }
    return pRaid;
}

bool AddDisks(const Expansion &x, SPACE_RAID_ACTION *pAction)
{
    if (VELMSpaceRaidAddDisk(x.pCtx, pAction->szRaidPath, pAction->pDevices) != 0) {
        VLOG_ERR("Failed to add disk into RAID: %s", pAction->szRaidPath);
        return false;
    }
    return true;
}

// The new members join the array and it grows over them.
bool AddAndGrow(const Expansion &x, SPACE_RAID_ACTION *pAction)
{
    RAID_INFO *pRaid = ReadArray(pAction->szRaidPath);
    if (!pRaid)
        return false;
    VELMRaidInfoFree(pRaid);
    if (!AddDisks(x, pAction))
        return false;
    int count = pAction->pDevices->nItem;
    if (VELMRaidDevCountChange(pAction->szRaidPath, count) != 0) {
        VLOG_ERR("Failed to change disk count (%d) of RAID [%s]", count, pAction->szRaidPath);
        return false;
    }
    return true;
}

// The member that stays holds the data the re-made array is resynchronised from: the first
// one in sync, not a faulty or stale member that happens to be listed first.
RAID_DISK *StayingMember(RAID_INFO *pRaid)
{
    for (RAID_DISK *d = pRaid->pDisks; d; d = d->pNext)
        if (d->status == RAID_DISK_IN_SYNC)
            return d;
    return nullptr;
}

// The array is re-created over its member in sync and the action's partition as RAID 5.
bool Raid1ToRaid5(const Expansion &x, SPACE_RAID_ACTION *pAction)
{
    const char *szNew = pAction->pDevices->nItem > 0 ? VLIBCSzListGet(pAction->pDevices, 0) : "";
    RAID_INFO *pRaid = ReadArray(pAction->szRaidPath);
    RAID_DISK *pStay = pRaid ? StayingMember(pRaid) : nullptr;
    bool ok = pRaid != nullptr;
    if (ok && (!pStay || !*szNew || velm::SpaceSameDevice(pStay->szDevPath, szNew))) {
        VLOG_ERR("Bad parameters: %s has no member in sync or no other partition joins it", pAction->szRaidPath);
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        ok = false;
    }
    if (ok) {
        SPACE_MIGRATE_REQ req = {x.pCtx->pSpace, pRaid, pStay->szDevPath, (char *)szNew,
                                 x.pCtx->fnProgress};
        ok = VELMSpaceMigrateRaid1To5(&req) == 0;
        if (!ok)
            VLOG_ERR("Failed to migrate '%s' from RAID 1 to RAID 5", pAction->szRaidPath);
    }
    VELMRaidInfoFree(pRaid);
    if (!ok)
        VLOG_ERR("Failed to migrate RAID 1 to RAID 5: [%s] with disk [%s]", pAction->szRaidPath, szNew);
    return ok;
}

bool Changed(Expansion &x, const char *szPath)
{
    if (VLIBCSzListPush(&x.pChanged, szPath) < 0) {
        VLOG_ERR("Failed to alloc RAID path list");
        return false;
    }
    return true;
}

// The members that join arrays the space has; 1 and 5 wait for the second pass.
bool FirstPass(Expansion &x)
{
    for (SPACE_RAID_ACTION *a = x.pActions; a; a = a->pNext) {
        bool ok;
        switch (a->action) {
        case SPACE_RAID_ACTION_REPAIR:
            ok = AddDisks(x, a);
            break;
        case SPACE_RAID_ACTION_BASIC_TO_RAID1:
            if (!(ok = AddAndGrow(x, a)))
                VLOG_ERR("Failed to migrate Basic to RAID 1: [%s]", a->szRaidPath);
            break;
        case SPACE_RAID_ACTION_RAID1_TO_RAID5:
            // The arrays changed before it stay in the list: they were changed all the same.
            ok = Raid1ToRaid5(x, a);
            break;
        default:
            VLOG_ERR("unknown task: %d", a->action);
            continue;
        }
        if (!ok || !Changed(x, a->szRaidPath))
            return false;
    }
    return true;
}

bool OfFirstPass(int action)
{
    return action == SPACE_RAID_ACTION_REPAIR || action == SPACE_RAID_ACTION_BASIC_TO_RAID1 ||
           action == SPACE_RAID_ACTION_RAID1_TO_RAID5;
}

bool OfSecondPass(int action)
{
    return action == SPACE_RAID_ACTION_CREATE || action == SPACE_RAID_ACTION_EXPAND;
}

// The rebuilds of one pass, in list order; the first that fails ends the waiting.
bool WaitFor(const Expansion &x, bool (*fnOfPass)(int action))
{
    for (const SPACE_RAID_ACTION *a = x.pActions; a; a = a->pNext)
        if (fnOfPass(a->action) && !Wait(x, a->szRaidPath))
            return false;
    return true;
}

int MinimalTierDevices(int redundancy)
{
    if (redundancy == 1)
        return 2;
    if (redundancy == 2)
        return 4;
    VLOG_ERR("redundant disk count (%d) should be 1 or 2", redundancy);
    VLOG_ERR("Get no minimal disk for MXR");
    return -1;
}

// The first array path free now: a path decided with the plan is not reserved, and two new
// tiers may have been given the same one.
bool FreeArrayPath(char *szPath, size_t cbPath)
{
    PVLIB_SZLIST pNames = VLIBCSzListAlloc(128);
    if (!pNames) {
        VLOG_ERR("Failed to allocate list, errno=%X", VLIBCErrGet());
        return false;
    }
    bool ok = VELMSpacePathUnusedGet(SPACE_NAME_MD, 1, &pNames) == 0 && pNames->nItem == 1 &&
              strlen(VLIBCSzListGet(pNames, 0)) < cbPath;
    if (ok)
        strcpy(szPath, VLIBCSzListGet(pNames, 0));
    else
        VLOG_ERR("Failed to get unused RAID path for creating RAID-0");
    VLIBCSzListFree(pNames);
    return ok;
}

// The new tier's array, created under a free path that the action then carries, so that
// the remapping, the events and the wait name the array made.
bool CreateTier(const Expansion &x, SPACE_RAID_ACTION *pAction)
{
    int minimal = MinimalTierDevices(x.pCtx->pSpace->raidRedundancy);
    if (minimal < 0) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return false;
    }
    if (pAction->pDevices->nItem < minimal) {
        VLOG_ERR("Partition counts should >= %d", minimal);
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return false;
    }
    char szPath[sizeof(pAction->szRaidPath)];
    if (!FreeArrayPath(szPath, sizeof(szPath)))
        return false;
    strcpy(pAction->szRaidPath, szPath);
    if (VELMSpaceExpandByCreateRaid(x.pCtx->pSpace, szPath, pAction->level, pAction->pDevices) != 0) {
        VLOG_ERR("Failed to create RAID 5 to expand");
        return false;
    }
    return true;
}

bool NewTier(Expansion &x, SPACE_RAID_ACTION *pAction)
{
    if (!x.pRemapped && !(x.pRemapped = VLIBCSzListAlloc(128))) {
        VLOG_ERR("Failed to allocate list, errno=%X", VLIBCErrGet());
        VLOG_ERR("Failed to create RAID 5 to expand");
        return false;
    }
    if (!CreateTier(x, pAction)) {
        VLOG_ERR("Failed to create RAID 5 to expand");
        return false;
    }
    VLOG(LOG_INFO, "open bad sector of RAID: %s", pAction->szRaidPath);
    if (VELMRaidBadSectorRemap(pAction->szRaidPath, 1) == 0 && VLIBCSzListPush(&x.pRemapped, pAction->szRaidPath) < 0)
        VELMRaidBadSectorRemap(pAction->szRaidPath, 0);
    return true;
}

// New arrays for new tiers and members added to grow arrays.
bool SecondPass(Expansion &x)
{
    for (SPACE_RAID_ACTION *a = x.pActions; a; a = a->pNext) {
        bool ok;
        if (a->action == SPACE_RAID_ACTION_CREATE)
            ok = NewTier(x, a);
        else if (a->action == SPACE_RAID_ACTION_EXPAND) {
            if (!(ok = AddAndGrow(x, a)))
                VLOG_ERR("Failed to expand RAID [%s] by add disks", a->szRaidPath);
        } else
            continue;
        if (!ok || !Changed(x, a->szRaidPath))
            return false;
    }
    return true;
}

bool MapDump(const SPACE_TASK_CTX *pCtx)
{
    if (VELMSpaceMapFileDump() < 0) {
        VLOG_ERR("Failed to dump map file for space: '%s' ", pCtx->pSpace->szPath);
        return false;
    }
    return true;
}

// A growth that failed part-way may have changed arrays, members or the volume group: the map
// is rewritten from what now exists, so that it lists no array gone and omits none in use.
// The error record keeps the failure's code.
int FailedPartWay(const SPACE_TASK_CTX *pCtx)
{
    int code = VLIBCErrGet();
    const char *szFile = VLIBCErrFileGet();
    int line = VLIBCErrLineGet();
    MapDump(pCtx);
    VLIBCErrSetEx(code, szFile, line);
    return -1;
}

int Run(Expansion &x, SPACE_PARTITION *pPlan)
{
    SPACE_TASK_CTX *pCtx = x.pCtx;
    x.waitMask = WaitMask(pCtx->pSpace->raidRedundancy);
    if (VELMSpaceRaidActionDecide(SPACE_TASK_EXPAND, pCtx->pSpace, pPlan, &x.pActions) != 0) {
        VLOG_ERR("Failed to decide partition");
        return -1;
    }
    if (!(x.pChanged = VLIBCSzListAlloc(64))) {
        VLOG_ERR("Failed to alloc RAID path list");
        return -1;
    }
    if (!FirstPass(x))
        return FailedPartWay(pCtx);
    SpaceTaskProgress(pCtx, SPACE_PROGRESS_ARRAYS_FIRST, x.pChanged);
    if (!WaitFor(x, OfFirstPass))
        return FailedPartWay(pCtx);
    VLIBCSzListReset(x.pChanged);
    if (!SecondPass(x))
        return FailedPartWay(pCtx);
    SpaceTaskProgress(pCtx, SPACE_PROGRESS_ARRAYS_SECOND, x.pChanged);
    if (!MapDump(pCtx))
        return -1;
    VLOG(LOG_INFO, "[Info] Success Dump map file");
    // A failed rebuild fails the growth; the map stays rewritten, as the arrays serve the space.
    return WaitFor(x, OfSecondPass) ? 0 : -1;
}

}  // namespace

int VELMSpaceExpandByRaidAction(SPACE_TASK_CTX *pCtx, SPACE_PARTITION *pPlan)
{
    if (!pCtx || !pCtx->pSpace || !pPlan) {
        VLOG_ERR("bad parameters");
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    Expansion x;
    x.pCtx = pCtx;
    return Run(x, pPlan);
}
