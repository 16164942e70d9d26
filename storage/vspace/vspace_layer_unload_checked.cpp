/*
 * Unloads a layer only when its row's CanDo allows it for the space's type; after a refusal the
 * UnLoad slot is not called. The caller brings the row, so there is no lookup by type, and a null
 * map just means no key is removed.
 */
#include "velm/vspace_op.h"
#include "vlib/error.h"
#include "vlib/log.h"
#include "vspace_op_int.hpp"

int VSpaceLayerUnloadChecked(const VSPACE_IMPLEMENT *pRow, const char *szLayerDevice, SPACE_INFO *pSpace,
                             PVLIB_SZHASH pMap)
{
    if (!pRow || !szLayerDevice || !pSpace)
        return VSPACE_BAD_PARAMS();
    if (!velm::VSpaceRowCanDo(pRow, pSpace->spaceType, nullptr, VSPACE_ACTION_UNLOAD, 0)) {
        VLIB_ERR(VSPACE_ERR_REFUSED);
        VLOG_ERR("Not allow to to unload [%s] on [%s] [0x%04X %s:%d]", pRow->szName, szLayerDevice, VLIBCErrGet(),
                 VLIBCErrFileGet(), VLIBCErrLineGet());
        return -1;
    }
    VSPACE_OP_INPUT in{szLayerDevice, pSpace, nullptr};
    if (VSPACE_OP_CALL(pRow, pfnUnLoad, &in) < 0) {
        VLOG_ERR("Failed to unload [%s] of [%s]", pRow->szName, pSpace->szPath);
        return -1;
    }
    if (pMap)
        VLIBCSzHashRemoveKey(pMap, pRow->szName);
    return 0;
}
