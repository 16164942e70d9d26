/*
 * Decides whether an array may undergo a task and how many disks that takes. General checks come
 * first and refuse an array that is rebuilding, has disks in an error or spare-slot state, or is
 * degraded when the task is not a repair; Decide then applies the task's own rule. A refusal by
 * the general checks leaves pLimits untouched, while one by the rule still fills it.
 */
#include "velm/space_ops.h"
#include "vlib/log.h"

namespace {

struct Rule {
    int can = 0, max = 0, min = 0;
};

bool Healthy(const RAID_INFO *r)
{
    return r->status == RAID_STATUS_NORMAL;
}

// The rule of the task for this array; false for a task the rules do not know.
bool Decide(int task, const RAID_INFO *r, Rule &out)
{
    RAID_LEVEL_BIT level = r->level;
    switch (task) {
    case SPACE_TASK_REPAIR: {
        int missing = r->raidDisks - VELMRaidDiskCount(r->pDisks, RAID_DISK_IN_SYNC);
        // True only means that the task is known: out keeps its zeros, so repairing an array that
        // is not degraded is refused.
        if (r->status != RAID_STATUS_DEGRADED)
            return true;
        out.max = missing;
        // With 4 array disks and 3 in sync, missing is 1 and exactly one disk is asked for.
        if (missing > 0)
            out = {1, missing, 1};
        return true;
    }
    case SPACE_TASK_EXPAND:
        if ((level == RAID_LEVEL_5 || level == RAID_LEVEL_6 || level == RAID_LEVEL_LINEAR) && Healthy(r))
            out = {1, 9999, 1};
        return true;
    case SPACE_TASK_NO_DISK:
        if (level != RAID_LEVEL_0 && level != RAID_LEVEL_10 && level != RAID_LEVEL_LINEAR && Healthy(r))
            out = {1, 0, 0};
        return true;
    case SPACE_TASK_BASIC_TO_RAID1:
        if (level == RAID_LEVEL_1 && r->raidDisks == 1)
            out = {1, 3, 1};
        return true;
    case SPACE_TASK_RAID1_TO_RAID5:
        // The result needs three disks in all: an array of one disk needs 2 more, one of two needs
        // 1, and a larger one needs none.
        if (level == RAID_LEVEL_1)
            out = {1, 9999, r->raidDisks > 2 ? 0 : 3 - r->raidDisks};
        return true;
    case SPACE_TASK_RAID5_ONE_DISK:
        if (level == RAID_LEVEL_5)
            out = {1, 9999, VELMRaidDiskCount(r->pDisks, RAID_DISK_SPARE) > 0 ? 0 : 1};
        return true;
    case SPACE_TASK_RAID1_ADD:
        // The array may grow to four disks: from 2 it takes 1 or 2 more, and at 4 it is refused.
        if (level == RAID_LEVEL_1 && r->raidDisks > 1 && 4 - r->raidDisks > 0)
            out = {1, 4 - r->raidDisks, 1};
        return true;
    case SPACE_TASK_RAID1_FILL:
        if (level == RAID_LEVEL_1)
            out = {1, 9999, 4 - r->raidDisks};
        else if (level == RAID_LEVEL_5 && r->spareDisks == 0)
            out = {1, 1, 1};
        return true;
    case SPACE_TASK_NO_DISK_PARITY:
        if ((level == RAID_LEVEL_5 || level == RAID_LEVEL_6) && Healthy(r))
            out = {1, 0, 0};
        return true;
    default:
        return false;
    }
}

}  // namespace

int VELMSpaceIsRaidCanDo(int task, const RAID_INFO *pRaid, SPACE_CANDO_LIMITS *pLimits)
{
    if (!pRaid) {
        VLOG_ERR("Bad parameters: task: %d", task);
        return 0;
    }
    bool syncing = pRaid->rebuild.state == RAID_REBUILD_RUNNING || pRaid->rebuild.state == RAID_REBUILD_PENDING;
    if (syncing || VELMRaidDiskCount(pRaid->pDisks, RAID_DISK_ERROR | RAID_DISK_SPARE_SLOT) > 0 ||
        (task != SPACE_TASK_REPAIR && pRaid->status == RAID_STATUS_DEGRADED))
        return 0;
    Rule rule;
    if (!Decide(task, pRaid, rule)) {
        VLOG_ERR("Bad parameters: task: %d", task);
        return 0;
    }
    if (pLimits) {
        pLimits->maxDisks = rule.max;
        pLimits->minDisks = rule.min;
        pLimits->ullMinDiskSize = pRaid->ullComponentSize;
    }
    return rule.can;
}
