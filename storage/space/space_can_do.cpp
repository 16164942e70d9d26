/*
 * Decides whether a space in its present state can take a task, and with how many disks.
 * VELMSpaceCanDo picks the rules by device type; these look at the status and in most cases ask
 * VELMSpaceIsRaidCanDo about single arrays. The answer is 1 or 0, or -1 for a null space. Limits
 * are written only along with a 1, and some tasks leave them alone, so a caller should set them
 * beforehand.
 */
#include "build_int.hpp"
#include "velm/space_ops.h"
#include "vlib/log.h"

namespace {

// Only the head of the list is tested. Later nodes may still have no pInfo, which is why the loops
// check it again.
bool HasArrays(const SPACE_INFO *s)
{
    return s->pRaidList && s->pRaidList->pInfo;
}

// The first array, in list order, that the per-array rule lets take the task writes the
// caller's limits.
int SomeArrayCan(int task, const SPACE_INFO *s, SPACE_CANDO_LIMITS *pLimits)
{
    for (const RAID_LIST *n = s->pRaidList; n; n = n->pNext) {
        // The rule fills a local copy, so an array that refuses cannot leave its numbers in the
        // caller's limits.
        SPACE_CANDO_LIMITS own = {0, 0, 0};
        if (n->pInfo && VELMSpaceIsRaidCanDo(task, n->pInfo, &own) == 1) {
            if (pLimits)
                *pLimits = own;
            return 1;
        }
    }
    return 0;
}

void SetLimits(SPACE_CANDO_LIMITS *pLimits, int max, int min)
{
    if (pLimits)
        *pLimits = {max, min, 0};
}

int Hybrid(int task, const SPACE_INFO *s, SPACE_CANDO_LIMITS *pLimits)
{
    if (!HasArrays(s) || velm::SpaceIsCrashed(s))
        return 0;
    int flags = s->status.flags;
    switch (task) {
    case SPACE_TASK_HYBRID:
        return 1;
    case SPACE_TASK_REPAIR: {
        // Degraded may be set together with other flags here, unlike in ByArray, where it must be
        // the only one.
        if (!(flags & SPACE_STATUS_DEGRADED))
            return 0;
        // The array that lacks the most disks sets the maximum, not the sum: with 3 of 4 and 3 of
        // 5 disks active the gaps are 1 and 2, and the limit is 2.
        int largest = 0;
        for (const RAID_LIST *n = s->pRaidList; n; n = n->pNext)
            if (n->pInfo && n->pInfo->raidDisks - n->pInfo->activeDisks > largest)
                largest = n->pInfo->raidDisks - n->pInfo->activeDisks;
        SetLimits(pLimits, largest, 1);
        return 1;
    }
    case SPACE_TASK_EXPAND:
        if (flags != 0)
            return 0;
        SetLimits(pLimits, 9999, 1);
        return 1;
    case SPACE_TASK_NO_DISK_PARITY:
        return flags == 0 && SomeArrayCan(task, s, nullptr) ? 1 : 0;
    default:
        return 0;
    }
}

// Device types 2, 4 and 6: the status the task needs, then one array that can.
int ByArray(int task, const SPACE_INFO *s, SPACE_CANDO_LIMITS *pLimits)
{
    if (!HasArrays(s) || velm::SpaceIsCrashed(s))
        return 0;
    int flags = s->status.flags;
    bool statusFits;
    // Repair needs the degraded flag alone, other tasks clear flags. SPACE_DEV_VG_PART3 differs:
    // there SPACE_TASK_NO_DISK passes whatever the flags, and tasks not named here are refused.
    if (task == SPACE_TASK_REPAIR)
        statusFits = flags == SPACE_STATUS_DEGRADED;
    else if (s->devType != SPACE_DEV_VG_PART3)
        statusFits = flags == 0;
    else if (task == SPACE_TASK_EXPAND || task == SPACE_TASK_NO_DISK_PARITY)
        statusFits = flags == 0;
    else
        statusFits = task == SPACE_TASK_NO_DISK;
    return statusFits ? SomeArrayCan(task, s, pLimits) : 0;
}

// Device type 5: arrays up to 100 and above 100; only sums reach the caller.
int Mixed(int task, const SPACE_INFO *s, SPACE_CANDO_LIMITS *pLimits)
{
    if (!HasArrays(s))
        return 0;
    int flags = s->status.flags;
    switch (task) {
    case SPACE_TASK_REPAIR: {
        if (velm::SpaceIsCrashed(s))
            return 0;
        // Arrays that can be repaired add up their own maximums: two that allow 1 and 2 disks give
        // a limit of 3. Arrays that refuse are left out and do not block the others.
        int sum = 0, passed = 0;
        for (const RAID_LIST *n = s->pRaidList; n; n = n->pNext) {
            SPACE_CANDO_LIMITS own = {0, 0, 0};
            if (n->pInfo && VELMSpaceIsRaidCanDo(task, n->pInfo, &own) == 1) {
                sum += own.maxDisks;
                ++passed;
            }
        }
        if (!passed)
            return 0;
        SetLimits(pLimits, sum, 1);
        return 1;
    }
    case SPACE_TASK_EXPAND:
    case SPACE_TASK_NO_DISK:
        if (flags != 0 || !SomeArrayCan(task, s, nullptr))
            return 0;
        // The array's own limits were not asked for above. An expansion gets 1 to 9999,
        // SPACE_TASK_NO_DISK gets 9999 for both ends.
        SetLimits(pLimits, 9999, task == SPACE_TASK_EXPAND ? 1 : 9999);
        return 1;
    default:
        return 0;
    }
}

}  // namespace

int VELMSpaceCanDo(int task, const SPACE_INFO *pSpace, SPACE_CANDO_LIMITS *pLimits)
{
    if (!pSpace) {
        VLOG_ERR("Bad parameters for task: %d", task);
        return -1;
    }
    switch (pSpace->devType) {
    case SPACE_DEV_VG_PART5:
        return Hybrid(task, pSpace, pLimits);
    case SPACE_DEV_MD:
    case SPACE_DEV_MD_ABOVE100:
    case SPACE_DEV_VG_PART3:
        return ByArray(task, pSpace, pLimits);
    case SPACE_DEV_MD_MIXED:
        return Mixed(task, pSpace, pLimits);
    default:
        return 0;
    }
}
