/*
 * Deletes a layer through its row's Delete slot and takes its key out of the map. The device below
 * is looked up first, because the slot is given it and it becomes the output on success. A failure
 * in the row lookup, that lookup or the delete hands back the layer's own device instead.
 */
#include "velm/vspace_op.h"
#include "vlib/error.h"
#include "vlib/log.h"
#include "vspace_op_int.hpp"

namespace {

/* On failure the caller's output names the layer's device, which still stands on top. */
int Failed(const char *szLayerDevice, char *szOut, int cbOut)
{
    // VSpaceOut records an error of its own when the device does not fit, so the error that caused
    // the failure is saved and put back.
    int err = VLIBCErrGet();
    const char *file = VLIBCErrFileGet();
    int line = VLIBCErrLineGet();
    if (szOut && cbOut > 0)
        velm::VSpaceOut(szLayerDevice, szOut, cbOut);
    VLIBCErrSetEx(err, file, line);
    return -1;
}

}  // namespace

int VSpaceLayerRemove(int type, const char *szLayerDevice, SPACE_INFO *pSpace, PVLIB_SZHASH *ppMap, char *szOut,
                      int cbOut)
{
    if (!szLayerDevice || !pSpace || !ppMap || !*ppMap)
        return VSPACE_BAD_PARAMS();
    const VSPACE_IMPLEMENT *row = velm::VSpaceRowOrError(type);
    if (!row)
        return Failed(szLayerDevice, szOut, cbOut);
    char under[VSPACE_DEV_MAX] = "";
    if (VSpaceUnderDevGet(type, *ppMap, under, sizeof(under)) < 0)
        return Failed(szLayerDevice, szOut, cbOut);
    VSPACE_OP_INPUT in{szLayerDevice, pSpace, under};
    if (VSPACE_OP_CALL(row, pfnDelete, &in) < 0) {
        VLOG_ERR("Failed to delete [%s] of [%s]", row->szName, pSpace->szPath);
        return Failed(szLayerDevice, szOut, cbOut);
    }
    VLIBCSzHashRemoveKey(*ppMap, row->szName);
    if (szOut && cbOut > 0)
        return velm::VSpaceOut(under, szOut, cbOut);
    return 0;
}
