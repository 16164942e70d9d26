/*
 * Creates a layer through its row's Create slot, records the new device in the map under the row's
 * name, then copies it out. The map is set before the copy, so a -1 for a too small output comes
 * after the layer exists and is recorded.
 */
#include "velm/vspace_op.h"
#include "vlib/error.h"
#include "vlib/log.h"
#include "vspace_op_int.hpp"

int VSpaceLayerCreate(int type, const char *szDevice, SPACE_INFO *pSpace, void *pConf, PVLIB_SZHASH *ppMap,
                      char *szOut, int cbOut)
{
    if (!szDevice || !pSpace || !ppMap || !*ppMap || !szOut || cbOut <= 0)
        return VSPACE_BAD_PARAMS();
    const VSPACE_IMPLEMENT *row = velm::VSpaceRowOrError(type);
    if (!row)
        return -1;
    char dev[VSPACE_DEV_MAX];
    VSPACE_OP_INPUT in{szDevice, pSpace, pConf};
    int rc = velm::VSpaceDevOp(row->pfnCreate, &in, dev);
    if (rc < 0) {
        VLOG_ERR("Failed to create layer on device [%s] of space [%s], ret=%d", szDevice, pSpace->szPath, rc);
        return -1;
    }
    if (velm::VSpaceMapLayerSet(ppMap, pSpace, row->szName, dev) < 0)
        return -1;
    return velm::VSpaceOut(dev, szOut, cbOut);
}
