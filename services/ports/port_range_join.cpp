/*
 * Adds each range of one set to another, leaving the source as it is. The source list may be
 * unsorted, since VLIBPortRangeAdd finds the place.
 */
#include "velm/portconflict.h"
#include "vlib/error.h"
#include "vlib/log.h"

int VLIBPortRangeJoin(VLIB_PORT_RANGE *pSet, const VLIB_PORT_RANGE *pOther)
{
    if (!pSet || !pOther) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        VLOG_ERR("Bad parameters.");
        return -1;
    }
    for (const VELM_SERVICE_CONF_PORT *p = pOther->pList; p; p = p->pNext) {
        // Works on a copy because VLIBPortRangeAdd may write to the node's end.
        VELM_SERVICE_CONF_PORT node = *p;
        node.pNext = nullptr;
        if (VLIBPortRangeAdd(pSet, &node) != 0) {
            VLOG_ERR("Failed to VLIBPortRangeAdd().");
            return -1;
        }
    }
    return 0;
}
