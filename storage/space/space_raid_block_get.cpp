#include "storage_int.hpp"
#include "velm/raid.h"
#include "velm/space.h"
#include "vlib/error.h"
#include "vlib/log.h"

// The first member that holds a block gives it. A member that cannot be read may hold the
// only one: when no other member has a block, that is an error, not "no block"; only a
// member that cannot carry one (no port, the boot device: 0x0D00) counts as without.
int VELMSpaceRaidBlockGet(const RAID_INFO *pRaid, VELM_BLOCK *pBlock)
{
    if (!pRaid || !pBlock) {
        VLOG_ERR("Bad parameters");
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    velm::FirstError failed;
    for (const RAID_DISK *d = pRaid->pDisks; d; d = d->pNext) {
        VLIBCErrSet(0);
        int rc = VELMSpaceDiskBlockGet(d->szDevPath, pBlock);
        if (rc == 1)
            return 1;
        if (rc < 0 && VLIBCErrGet() != VLIB_ERR_BAD_PARAM) {
            VLOG_ERR("Failed to get VELM-block of '%s'", d->szDevPath);
            failed.Keep();
        }
    }
    return failed.Kept() ? failed.Report() : 0;
}
