/*
 * Finds the device path of one layer by scanning the entries of the status file. The wanted entry
 * is picked by its REFERENCE when the query has szKey, else by its SPACE path; here szKey is not
 * the key of the line, as it is in VELMVSpaceLayerGet. One map is cleared and refilled from entry
 * to entry, and the scan ends at the first match. No match gives VELM_ERR_NOT_MOUNTED, while a
 * match without that layer gives VLIB_ERR_NOT_FOUND.
 */
#include <string.h>

#include <new>
#include <string>

#include "velm/storage_err.h"
#include "velm/vspace.h"
#include "vlib/error.h"
#include "vlib/log.h"
#include "vspace_int.hpp"

namespace {

int LayerPathFind(const char *szLayer, const char *szMatchKey, const char *szMatch, char *szOut, int cbOut,
                  PVLIB_SZHASH &pMap)
{
    int rc = -1;
    bool done = false;
    int scan = velm::VSpaceEntriesScan([&](const std::string &entry) {
        pMap = VLIBCSzHashClear(pMap);
        if (VELMVSpaceLayerEntryParse(entry.c_str(), &pMap, nullptr) < 0) {
            VLOG_ERR("failed to parse config entry: [%s] [0x%04X %s:%d]", entry.c_str(), VLIBCErrGet(),
                     VLIBCErrFileGet(), VLIBCErrLineGet());
            VLIB_ERR(VLIB_ERR_CHILD);
            // Stops the scan with rc still -1; done is set so that VELM_ERR_NOT_MOUNTED does not
            // replace this error.
            return done = true;
        }
        const char *v = velm::VSpaceValue(pMap, szMatchKey);
        if (!v || strcmp(v, szMatch) != 0)
            return false;
        done = true;
        const char *dev = velm::VSpaceValue(pMap, szLayer);
        if (!dev)
            VLIB_ERR(VLIB_ERR_NOT_FOUND);
        else
            rc = velm::VSpaceCopyOut(dev, szOut, cbOut);
        return true;
    });
    if (scan < 0)
        return -1;
    if (!done)
        VLIB_ERR(VELM_ERR_NOT_MOUNTED);
    return rc;
}

}  // namespace

int VELMVSpaceLayerPathGet(int type, const VSPACE_LAYER_QUERY *pQuery, char *szOut, int cbOut)
{
    if (!pQuery || !szOut || cbOut <= 0) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    const char *szLayer = VSpaceLayerNameGet(type);
    if (!szLayer) {
        VLOG_ERR("Unknown vspace type: %d ", type);
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    const char *szMatchKey = pQuery->szKey ? "REFERENCE" : "SPACE";
    const char *szMatch = pQuery->szKey ? pQuery->szKey : pQuery->szSpacePath;
    if (!szMatch) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    PVLIB_SZHASH pMap = VLIBCSzHashAlloc(1024);
    if (!pMap) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return -1;
    }
    int rc = -1;
    try {
        rc = LayerPathFind(szLayer, szMatchKey, szMatch, szOut, cbOut, pMap);
    } catch (const std::bad_alloc &) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
    }
    // pMap went in by reference, so this frees the map the scan ended with.
    VLIBCSzHashFree(pMap);
    return rc;
}
