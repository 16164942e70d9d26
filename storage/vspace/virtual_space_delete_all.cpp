/*
 * Removes every layer recorded for a space, from the top of the stack down, and then the space's
 * line in the status file. The map drives the work: a layer is deleted if the map has a value for
 * its name, and that name is taken out afterwards. The first failure ends the call, with the lower
 * layers still in place and recorded.
 */
#include "velm/vspace_op.h"
#include "vlib/error.h"
#include "vlib/log.h"
#include "vspace_int.hpp"
#include "vspace_op_int.hpp"

namespace {

/* Deletes one layer and rewrites the space's line without it, so that a later failure
 * leaves a line that tells the truth. */
int LayerDelete(const VSPACE_IMPLEMENT *pRow, SPACE_INFO *pSpace, const char *szUuid, PVLIB_SZHASH *ppMap)
{
    char layer[VSPACE_DEV_MAX] = "";
    if (velm::VSpaceOut(velm::VSpaceValue(*ppMap, pRow->szName), layer, sizeof(layer)) < 0)
        return -1;
    char under[VSPACE_DEV_MAX] = "";
    // A failure here is only logged, and the delete still goes ahead with the text that under
    // holds.
    if (VSpaceUnderDevGet(pRow->type, *ppMap, under, sizeof(under)) < 0)
        VLOG_ERR("Fail to get under dev path");
    VSPACE_OP_INPUT in{layer, pSpace, under};
    if (VSPACE_OP_CALL(pRow, pfnDelete, &in) < 0) {
        VLOG_ERR("Failed to delete [%s]", pRow->szName);
        return -1;
    }
    // The name must leave the map before the line is written, or the line would still list the
    // deleted layer.
    VLIBCSzHashRemoveKey(*ppMap, pRow->szName);
    const char *key = velm::VSpaceLineKey(szUuid, *ppMap);
    if (key && VELMVSpaceLayerSet(key, *ppMap) < 0) {
        VLIB_ERR(VSPACE_ERR_STEP);
        return -1;
    }
    return 0;
}

int DeleteAll(SPACE_INFO *pSpace, const char *szUuid, PVLIB_SZHASH *ppMap, char *szOut, int cbOut)
{
    // The table runs from the bottom up, so counting down takes FCACHE first, then SNAPSHOT_ORG,
    // then HA; no layer is removed while another still lies on it.
    for (int i = velm::VSpaceRowCount() - 1; i >= 0; --i) {
        const VSPACE_IMPLEMENT *row = velm::VSpaceRowAt(i);
        if (velm::VSpaceValue(*ppMap, row->szName) && LayerDelete(row, pSpace, szUuid, ppMap) < 0)
            return -1;
    }
    // The loop has rewritten the line without layers but not removed it, so it goes here.
    const char *key = velm::VSpaceLineKey(szUuid, *ppMap);
    if (key && VELMVSpaceLayerDelete(key, 1) < 0) {
        VLIB_ERR(VSPACE_ERR_STEP);
        return -1;
    }
    // With all layers gone, the device on top is the space's own, and that is what the caller
    // gets, or empty text if the map has none.
    const char *space = velm::VSpaceValue(*ppMap, "SPACE");
    if (szOut && cbOut > 0)
        return velm::VSpaceOut(space ? space : "", szOut, cbOut);
    return 0;
}

}  // namespace

int VELMVSpaceDeleteAll(SPACE_INFO *pSpace, char *szOut, int cbOut)
{
    return velm::VSpaceWithInput(pSpace, [&](const char *uuid, PVLIB_SZHASH *ppMap) {
        return DeleteAll(pSpace, uuid, ppMap, szOut, cbOut);
    });
}
