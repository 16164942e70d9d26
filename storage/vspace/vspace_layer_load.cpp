/*
 * Loads a layer on the device below it through its row's Load slot and records the device that
 * gives in the map under the row's name. The output is optional: without a buffer the copy is
 * skipped and the call still returns 0.
 */
#include "velm/vspace_op.h"
#include "vlib/error.h"
#include "vlib/log.h"
#include "vspace_op_int.hpp"

namespace {

const char *Given(const void *p)
{
    return p ? "Not NULL" : "NULL";
}

}  // namespace

int VSpaceLayerLoad(int type, SPACE_INFO *pSpace, const char *szDevice, void *pConf, PVLIB_SZHASH *ppMap,
                    char *szOut, int cbOut)
{
    if (!pSpace || !szDevice || !ppMap || !*ppMap) {
        // The log tells a null ppMap from a null map behind it, so ppMap is tested before it is
        // followed.
        VLOG_ERR("Bad Parameters, space(%s), under(%s), hash(%s), hash content(%s)", Given(pSpace), Given(szDevice),
                 Given(ppMap), ppMap ? Given(*ppMap) : "NULL");
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    VLIB_ERR(VSPACE_ERR_STEP);
    const VSPACE_IMPLEMENT *row = velm::VSpaceRowOrError(type);
    if (!row)
        return -1;
    char dev[VSPACE_DEV_MAX];
    VSPACE_OP_INPUT in{szDevice, pSpace, pConf};
    if (velm::VSpaceDevOp(row->pfnLoad, &in, dev) < 0) {
        VLOG_ERR("Failed to load [%s] on [%s]", row->szName, szDevice);
        return -1;
    }
    if (velm::VSpaceMapLayerSet(ppMap, pSpace, row->szName, dev) < 0)
        return -1;
    if (szOut && cbOut > 0)
        return velm::VSpaceOut(dev, szOut, cbOut);
    return 0;
}
