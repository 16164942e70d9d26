/*
 * Allocates a zeroed array action together with its empty device list. If the list cannot be
 * allocated the action is freed again, so a caller gets both or nullptr.
 */
#include <stdlib.h>

#include "velm/space_ops.h"
#include "vlib/error.h"
#include "vlib/log.h"

SPACE_RAID_ACTION *VELMSpaceRaidActionAlloc(void)
{
    SPACE_RAID_ACTION *pAction = (SPACE_RAID_ACTION *)calloc(1, sizeof(SPACE_RAID_ACTION));
    if (!pAction) {
        VLOG_ERR("Failed to alloc space building object, errno=%m");
        return nullptr;
    }
    if (!(pAction->pDevices = VLIBCSzListAlloc(128))) {
        VLOG_ERR("Failed to alloc space building device, errno=0x%X", VLIBCErrGet());
        free(pAction);
        return nullptr;
    }
    return pAction;
}
