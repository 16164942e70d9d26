/*
 * Checks the input and has SnapOriginUpdateSize reload the target from the size of the device
 * under it.
 */
#include "snap_origin_int.hpp"
#include "vlib/log.h"

int SnapshotOrg_UpdateSize(VSPACE_RESIZE_INPUT *pIn)
{
    if (!pIn || !pIn->pSpace || !pIn->szUnderDevice)
        return velm::SnapOriginBadParams();
    if (SnapOriginUpdateSize(pIn->pSpace, pIn->szUnderDevice) < 0) {
        VLOG_ERR("failed to update size on %s", pIn->szUnderDevice);
        return -1;
    }
    return 0;
}
