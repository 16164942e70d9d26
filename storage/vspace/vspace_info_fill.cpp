/*
 * Copies the top layer's path and the SNAPSHOT_ORG device from a layer map into the space. An
 * absent or empty origin leaves szSnapOriginPath as it was, so VELMVSpaceInfoCheck clears it
 * beforehand.
 */
#include "velm/vspace.h"
#include "vlib/error.h"
#include "vspace_int.hpp"

int VSpaceInfoFill(const VLIB_SZHASH *pMap, SPACE_INFO *pSpace)
{
    if (!pMap || !pSpace) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    if (VSpaceTopLayerPathGet(pMap, pSpace->szTopLayerPath, sizeof(pSpace->szTopLayerPath)) < 0)
        return -1;
    const char *origin = velm::VSpaceValue(pMap, "SNAPSHOT_ORG");
    if (origin && velm::VSpaceCopyOut(origin, pSpace->szSnapOriginPath, sizeof(pSpace->szSnapOriginPath)) < 0)
        return -1;
    return 0;
}
