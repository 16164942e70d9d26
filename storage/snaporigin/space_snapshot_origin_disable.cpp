/*
 * Takes the snapshot-origin layer off each volume space in turn. A failed delete is only logged
 * and the walk goes on, so 0 means that the spaces were enumerated, not that every layer is gone.
 */
#include "snap_origin_int.hpp"
#include "vlib/error.h"
#include "vlib/log.h"

/* Leaves the switch as it is: the caller turns it off. */
int VELMSpaceSnapshotOriginDisable(void)
{
    SPACE_INFO *list = nullptr;
    if (VELMSpaceInfoEnumByType(SPACE_TYPE_VOLUME, &list) < 0) {
        VLOG_ERR("Space enumeration fail\n");
        VELMSpaceInfoListFree(list);
        return -1;
    }
    for (SPACE_INFO *p = list; p; p = p->pNext) {
        if (VELMVSpaceDelete(p, VSPACE_TYPE_SNAPSHOT_ORG, nullptr, 0) < 0)
            VLOG_ERR("failed to delete snapshot_origin on [%s] [0x%04X %s:%d]", p->szReference, VLIBCErrGet(),
                     VLIBCErrFileGet(), VLIBCErrLineGet());
    }
    VELMSpaceInfoListFree(list);
    return 0;
}
