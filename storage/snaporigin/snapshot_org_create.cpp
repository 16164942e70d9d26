/*
 * Checks the input, has SnapOriginCreate make the target and copies the path then held in the
 * space to szOut, cut to VSPACE_DEV_MAX.
 */
#include <stdio.h>

#include "snap_origin_int.hpp"
#include "vlib/log.h"

int SnapshotOrg_Create(VSPACE_OP_INPUT *pIn, char szOut[VSPACE_DEV_MAX])
{
    if (!pIn || !pIn->pSpace || !pIn->szDevice || !szOut)
        return velm::SnapOriginBadParams();
    if (SnapOriginCreate(pIn->pSpace, pIn->szDevice) < 0) {
        VLOG_ERR("Failed to create snapshot-origin of %s is failed", pIn->szDevice);
        return -1;
    }
    snprintf(szOut, VSPACE_DEV_MAX, "%s", pIn->pSpace->szSnapOriginPath);
    return 0;
}
