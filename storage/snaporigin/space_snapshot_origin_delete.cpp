/*
 * Deletes the snapshot-origin layer of one space through the general VELMVSpaceDelete, and logs
 * the error code with the place that set it.
 */
#include "snap_origin_int.hpp"
#include "vlib/error.h"
#include "vlib/log.h"

int VELMSpaceSnapshotOriginDelete(SPACE_INFO *pSpace)
{
    if (!pSpace) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    if (VELMVSpaceDelete(pSpace, VSPACE_TYPE_SNAPSHOT_ORG, nullptr, 0) < 0) {
        VLOG_ERR("failed to delete snapshot_origin on [%s] [0x%04X %s:%d]", pSpace->szReference, VLIBCErrGet(),
                 VLIBCErrFileGet(), VLIBCErrLineGet());
        return -1;
    }
    return 0;
}
