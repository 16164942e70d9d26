/*
 * Refreshes the two device paths of a space from its line in the status file. A space without a
 * line is a normal case and keeps both paths empty.
 */
#include "velm/vspace.h"
#include "vlib/error.h"
#include "vlib/log.h"
#include "vspace_int.hpp"

int VELMVSpaceInfoCheck(SPACE_INFO *pSpace)
{
    if (!pSpace)
        return 0;
    // Cleared first, as a return of 0 may come without VSpaceInfoFill having run.
    pSpace->szTopLayerPath[0] = '\0';
    pSpace->szSnapOriginPath[0] = '\0';
    PVLIB_SZHASH pMap = VLIBCSzHashAlloc(1024);
    if (!pMap) {
        VLOG_ERR("Failed to alloc list, [0x%04X %s:%d]", VLIBCErrGet(), VLIBCErrFileGet(), VLIBCErrLineGet());
        return -1;
    }
    VSPACE_LAYER_QUERY query{nullptr, pSpace->szPath};
    int rc = 0;
    if (VELMVSpaceLayerGet(velm::kVSpaceStatusFile, &query, &pMap, nullptr) < 0) {
        rc = VLIBCErrGet() == VLIB_ERR_NOT_FOUND ? 0 : -1;
    } else if (VSpaceInfoFill(pMap, pSpace) < 0) {
        VLOG_ERR("Failed to fill virtual space [%s]", pSpace->szPath);
        rc = -1;
    }
    VLIBCSzHashFree(pMap);
    return rc;
}
