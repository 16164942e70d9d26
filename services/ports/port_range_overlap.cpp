/*
 * Adds the ports common to two sets to a third, walking both lists once side by side. Both inputs
 * must be sorted and free of overlaps, with end filled in for single ports too, as
 * VLIBPortRangeAdd leaves them.
 */
#include <algorithm>

#include "velm/portconflict.h"
#include "vlib/error.h"
#include "vlib/log.h"

int VLIBPortRangeOverlap(const VLIB_PORT_RANGE *pA, const VLIB_PORT_RANGE *pB,
                         VLIB_PORT_RANGE *pOut)
{
    if (!pA || !pB || !pOut) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        VLOG_ERR("Bad parameters.");
        return -1;
    }
    const VELM_SERVICE_CONF_PORT *pCur = pB->pList;
    for (const VELM_SERVICE_CONF_PORT *a = pA->pList; a; a = a->pNext) {
        while (pCur && (unsigned int)pCur->end < (unsigned int)a->begin)
            pCur = pCur->pNext;
        while (pCur && (unsigned int)pCur->begin <= (unsigned int)a->end) {
            VELM_SERVICE_CONF_PORT common{};
            common.begin = (int)std::max((unsigned int)a->begin, (unsigned int)pCur->begin);
            common.end = (int)std::min((unsigned int)a->end, (unsigned int)pCur->end);
            // Set even for one port, so that VLIBPortRangeAdd keeps end; it works out the flag
            // again for the stored node.
            common.isRange = 1;
            if (VLIBPortRangeAdd(pOut, &common) != 0) {
                VLOG_ERR("Failed to VLIBPortRangeAdd().");
                return -1;
            }
            // Keeps pCur for the next range of pA, which it may reach too: 22-35 meets 20-25 as
            // 22-25 and then 30-40 as 30-35.
            if ((unsigned int)pCur->end >= (unsigned int)a->end)
                break;
            pCur = pCur->pNext;
        }
    }
    return 0;
}
