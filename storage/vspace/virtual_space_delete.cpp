#include "velm/vspace_op.h"
#include "vlib/error.h"
#include "vlib/log.h"
#include "vspace_int.hpp"
#include "vspace_op_int.hpp"

namespace {

bool HoldsALayer(const VLIB_SZHASH *pMap)
{
    for (const velm::VSpaceLayerRow &row : velm::kVSpaceLayerRows)
        if (velm::VSpaceValue(pMap, row.name))
            return true;
    return false;
}

/* Records the space's layers after one was deleted, under the key of the space's line (the
 * map read from the file also holds "UUID", so the writer alone would keep it): the line
 * goes with the last layer, and the layers left stay in it also when the space's UUID
 * reads as empty text. */
int Record(const char *szUuid, const VLIB_SZHASH *pMap)
{
    const char *key = velm::VSpaceLineKey(szUuid, pMap);
    int rc = 0;
    if (key)
        rc = HoldsALayer(pMap) ? VELMVSpaceLayerSet(key, pMap) : VELMVSpaceLayerDelete(key, 1);
    if (rc < 0)
        VLIB_ERR(VSPACE_ERR_STEP);
    return rc;
}

/* Deletes the layer; top gets the device now on top (the one under the deleted layer, or
 * on failure the layer's own). */
int LayerDeleteAndRecord(SPACE_INFO *pSpace, int type, const char *szUuid, PVLIB_SZHASH *ppMap,
                         char top[VSPACE_DEV_MAX])
{
    char layer[VSPACE_DEV_MAX];
    velm::VSpaceOut(top, layer, sizeof(layer));
    if (VSpaceLayerRemove(type, layer, pSpace, ppMap, top, VSPACE_DEV_MAX) < 0) {
        VLIB_ERR(VSPACE_ERR_STEP);
        return -1;
    }
    return Record(szUuid, *ppMap);
}

int Delete(SPACE_INFO *pSpace, int type, const char *szUuid, PVLIB_SZHASH *ppMap, char *szOut, int cbOut)
{
    if (VELMVSpaceCanDo(pSpace, VSPACE_ACTION_DELETE, type, nullptr) != 1)
        return -1;
    char top[VSPACE_DEV_MAX] = "";
    if (VSpaceUnloadAbove(szUuid, pSpace, type, *ppMap, 2, top, sizeof(top)) < 0) {
        VLOG_ERR("Failed to unload top layer of space type [%X] of space [%s]", type, pSpace->szPath);
        VLIB_ERR(VSPACE_ERR_STEP);
        return -1;
    }
    int rc = LayerDeleteAndRecord(pSpace, type, szUuid, ppMap, top);
    return velm::VSpaceReloadAndFinish(type, top, szUuid, pSpace, ppMap, rc, szOut, cbOut);
}

}  // namespace

int VELMVSpaceDelete(SPACE_INFO *pSpace, int type, char *szOut, int cbOut)
{
    return velm::VSpaceWithInput(pSpace, [&](const char *uuid, PVLIB_SZHASH *ppMap) {
        return Delete(pSpace, type, uuid, ppMap, szOut, cbOut);
    });
}
