#include "raid_int.hpp"
#include "velm/raid.h"
#include "vlib/error.h"
#include "vlib/log.h"

int VELMRaidRemove(const RAID_INFO *pInfo)
{
    if (!pInfo) {
        VLOG_ERR("Bad parameters");
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    // The UUID must be read while the array still runs: afterwards only it finds the members.
    // One that cannot be read stops the removal before the array does (its super blocks
    // would stay and assemble it again); an array no longer active has none to read.
    char uuid[64] = "";
    int got = VELMRaidUUIDGet(pInfo->szPath, uuid, sizeof(uuid));
    if (got < 0) {
        VLOG_ERR("Failed to get UUID of %s [0x%04X %s:%d]", pInfo->szPath, VLIBCErrGet(), VLIBCErrFileGet(),
                 VLIBCErrLineGet());
        return -1;
    }
    if (VELMRaidStop(pInfo->szPath) != 0)
        return -1;
    if (got == 1) {
        VLOG_ERR("[Info] clean RAID superblock of %s", pInfo->szPath);
        if (!velm::RaidSuperblocksClean(pInfo, uuid))
            return -1;
    }
    return 0;
}
