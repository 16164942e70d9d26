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
    char uuid[64] = "";
    bool haveUuid = VELMRaidUUIDGet(pInfo->szPath, uuid, sizeof(uuid)) == 1;
    if (VELMRaidStop(pInfo->szPath) != 0)
        return -1;
    if (haveUuid) {
        VLOG_ERR("[Info] clean RAID superblock of %s", pInfo->szPath);
        VELMRaidCleanSuperblock(pInfo, uuid);
    }
    return 0;
}
