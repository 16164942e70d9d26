/*
 * Collects what the layer operations work from: the space's UUID and the map of its layers. Either
 * output may be null and is then skipped. The map is read from the status file, or built from the
 * space itself when the file has no line for it.
 */
#include <stdlib.h>

#include "velm/vspace.h"
#include "vlib/error.h"
#include "vlib/log.h"
#include "vspace_int.hpp"

namespace {

int MapRead(const SPACE_INFO *pSpace, PVLIB_SZHASH *ppMap)
{
    VSPACE_LAYER_QUERY query{nullptr, const_cast<char *>(pSpace->szPath)};
    if (VELMVSpaceLayerGet(velm::kVSpaceStatusFile, &query, ppMap, nullptr) == 0)
        return 0;
    // A missing line is no failure; other read errors are, and they end the call.
    if (VLIBCErrGet() == VLIB_ERR_NOT_FOUND)
        return VELMVSpaceLayerInit(pSpace, ppMap);
    VLOG_ERR("Failed to get vspace mapping list, [0x%04X %s:%d]", VLIBCErrGet(), VLIBCErrFileGet(),
             VLIBCErrLineGet());
    return -1;
}

}  // namespace

int VELMVSpaceCommonInputGet(const SPACE_INFO *pSpace, char **pszUuid, PVLIB_SZHASH *ppMap)
{
    if (!pSpace) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    // Remembers a map allocated here, so that a failure frees that one and leaves a map brought by
    // the caller in the caller's hands.
    PVLIB_SZHASH pOwn = nullptr;
    if (ppMap) {
        // A map that is passed in is emptied and used again, so no old entries mix with the new
        // ones.
        if (*ppMap) {
            *ppMap = VLIBCSzHashClear(*ppMap);
        } else if (!(pOwn = *ppMap = VLIBCSzHashAlloc(1024))) {
            VLOG_ERR("Failed to alloc list, [0x%04X %s:%d]", VLIBCErrGet(), VLIBCErrFileGet(), VLIBCErrLineGet());
            return -1;
        }
    }
    int rc = ppMap ? MapRead(pSpace, ppMap) : 0;
    if (rc == 0 && pszUuid && !(*pszUuid = VELMSpaceUuidGet(pSpace))) {
        VLOG(LOG_DEBUG, "Failed to get uuid of space [%s]", pSpace->szPath);
        rc = -1;
    }
    // The pointer is reset after the free, so the caller does not keep a dangling map.
    if (rc < 0 && pOwn) {
        VLIBCSzHashFree(*ppMap);
        *ppMap = nullptr;
    }
    return rc;
}
