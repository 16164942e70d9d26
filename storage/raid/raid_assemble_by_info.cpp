/*
 * Turns an array record back into an assemble request. The members' device paths are copied into a
 * temporary string list, which VELMRaidAssemble reads and which is freed here afterwards.
 */
#include "velm/raid.h"
#include "vlib/error.h"
#include "vlib/log.h"
#include "vlib/szlist.h"

int VELMRaidAssembleByInfo(const RAID_INFO *pInfo)
{
    if (!pInfo) {
        VLOG_ERR("Bad parameters");
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    PVLIB_SZLIST members = VLIBCSzListAlloc(512);
    if (!members) {
        VLOG_ERR("Failed to allocate, errno=0x%X", VLIBCErrGet());
        return -1;
    }
    for (const RAID_DISK *d = pInfo->pDisks; d; d = d->pNext) {
        if (VLIBCSzListPush(&members, d->szDevPath) < 0) {
            VLOG_ERR("Failed to allocate, errno=0x%X", VLIBCErrGet());
            VLIBCSzListFree(members);
            return -1;
        }
    }
    // Zeroed first, so the force flag stays off and "-f" is not passed.
    RAID_ASSEMBLE_PARAM param = {};
    param.szPath = pInfo->szPath;
    param.szUUID = pInfo->szUUID[0] ? pInfo->szUUID : nullptr;
    param.pMembers = members;
    if (VELMRaidAssemble(&param) != 0)
        VLOG_ERR("Failed to assemble %s", pInfo->szPath);
    VLIBCSzListFree(members);
    return 0;
}
