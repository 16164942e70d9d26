/*
 * Turns the md layer's sync figures into a rebuild state, leaving the caller's record untouched
 * when the request fails.
 */
#include "platform/md.h"
#include "raid_int.hpp"
#include "velm/raid.h"
#include "vlib/error.h"

int VELMRaidRebuildStatusGet(int fd, RAID_REBUILD_STATUS *pStatus)
{
    if (fd < 0 || !pStatus) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    PLAT_MD_SYNC sync = {0, 0, 0};
    if (velm::RaidMdRequest(fd, PLAT_MD_SYNC_STATUS, &sync, "sync status") != 0)
        return -1;
    // A sync with nothing done yet is pending: ullSyncing 1 with ullDone 0 is pending, with
    // ullDone 8 running.
    if (sync.ullSyncing == 0)
        pStatus->state = RAID_REBUILD_IDLE;
    else
        pStatus->state = sync.ullDone != 0 ? RAID_REBUILD_RUNNING : RAID_REBUILD_PENDING;
    pStatus->ullDone = sync.ullDone;
    pStatus->ullTotal = sync.ullTotal;
    return 0;
}
