/*
 * Checks the input and passes the space to SnapOriginRemove, which succeeds when no target is
 * recorded.
 */
#include "snap_origin_int.hpp"
#include "vlib/log.h"

int SnapshotOrg_Delete(VSPACE_OP_INPUT *pIn)
{
    if (!pIn || !pIn->pSpace)
        return velm::SnapOriginBadParams();
    if (SnapOriginRemove(pIn->pSpace) < 0) {
        VLOG_ERR("failed to remove snapshot-origin %s", pIn->pSpace->szPath);
        return -1;
    }
    return 0;
}
