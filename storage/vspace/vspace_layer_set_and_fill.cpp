/*
 * Writes the layer map under the UUID, fills the space's fields from it, then gives the top
 * device. Only the first two steps decide the result: a top device that cannot be given is logged
 * and the call still returns 0.
 */
#include "velm/vspace_op.h"
#include "vlib/error.h"
#include "vlib/log.h"
#include "vspace_op_int.hpp"

int VSpaceLayerSetAndFill(const char *szUuid, const VLIB_SZHASH *pMap, SPACE_INFO *pSpace, char *szOut,
                          int cbOut)
{
    if (!szUuid || !pMap || !pSpace || !szOut || cbOut <= 0) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    if (VELMVSpaceLayerSet(szUuid, pMap) < 0) {
        VLIB_ERR(VSPACE_ERR_STEP);
        return -1;
    }
    if (VSpaceInfoFill(pMap, pSpace) < 0) {
        VLOG_ERR("Failed to fill virtual space [%s]", pSpace->szPath);
        return -1;
    }
    // With no layer left the space's own device is the top one.
    char top[VSPACE_DEV_MAX] = "";
    // VSpaceTopLayerPathGet leaves its buffer alone when it finds no layer, so the path copied
    // first stays.
    if (velm::VSpaceOut(pSpace->szPath, top, sizeof(top)) < 0 || VSpaceTopLayerPathGet(pMap, top, sizeof(top)) < 0 ||
        velm::VSpaceOut(top, szOut, cbOut) < 0)
        VLOG_ERR("Failed to get mount path of space [%s]", pSpace->szReference);
    return 0;
}
