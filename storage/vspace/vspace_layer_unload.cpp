/*
 * Takes a layer down through its row's UnLoad slot, drops its key from the map and, when asked,
 * gives the device below.
 */
#include "velm/vspace_op.h"
#include "vlib/error.h"
#include "vlib/log.h"
#include "vspace_op_int.hpp"

int VSpaceLayerUnload(int type, const char *szLayerDevice, SPACE_INFO *pSpace, PVLIB_SZHASH *ppMap, char *szOut,
                      int cbOut)
{
    if (!szLayerDevice || !pSpace || !ppMap || !*ppMap)
        return VSPACE_BAD_PARAMS();
    const VSPACE_IMPLEMENT *row = velm::VSpaceRowOrError(type);
    if (!row)
        return -1;
    VSPACE_OP_INPUT in{szLayerDevice, pSpace, nullptr};
    if (VSPACE_OP_CALL(row, pfnUnLoad, &in) < 0) {
        VLOG_ERR("Failed to unload [%s] of [%s]", row->szName, pSpace->szPath);
        return -1;
    }
    // The key can go first: VSpaceUnderDevGet searches the rows below this type and does not need
    // it.
    VLIBCSzHashRemoveKey(*ppMap, row->szName);
    if (szOut && cbOut > 0)
        return VSpaceUnderDevGet(type, *ppMap, szOut, cbOut);
    return 0;
}
