/*
 * Inserts a range into a sorted list and merges it with the ranges it overlaps or touches. The
 * list therefore stays ascending with a gap between neighbours, which VLIBPortRangeOverlap depends
 * on.
 */
#include <stdlib.h>

#include "velm/portconflict.h"
#include "vlib/error.h"
#include "vlib/log.h"

int VLIBPortRangeAdd(VLIB_PORT_RANGE *pSet, VELM_SERVICE_CONF_PORT *pNode)
{
    if (!pSet || !pNode) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        VLOG_ERR("Bad parameters.");
        return -1;
    }
    // Writes to the caller's node: single ports may arrive with end 0.
    if (pNode->isRange == 0)
        pNode->end = pNode->begin;
    unsigned int begin = (unsigned int)pNode->begin, end = (unsigned int)pNode->end;
    if (end < begin) {
        unsigned int swap = begin;
        begin = end;
        end = swap;
    }
    VELM_SERVICE_CONF_PORT **ppAt = &pSet->pList;
    // Passes ranges that end before begin with a gap. With 20-25 in the list, adding 26-30 stops
    // here and gives 20-30.
    while (*ppAt && (unsigned int)(*ppAt)->end + 1 < begin)
        ppAt = &(*ppAt)->pNext;
    // Allocated before old nodes are unlinked, so running out of memory leaves the set unchanged.
    auto *pNew = static_cast<VELM_SERVICE_CONF_PORT *>(calloc(1, sizeof(VELM_SERVICE_CONF_PORT)));
    if (!pNew) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        VLOG_ERR("Out of memory");
        return -1;
    }
    // Only the first touched range can begin earlier, because the list is sorted.
    if (*ppAt && (unsigned int)(*ppAt)->begin < begin)
        begin = (unsigned int)(*ppAt)->begin;
    while (*ppAt && (unsigned int)(*ppAt)->begin <= end + 1) {
        VELM_SERVICE_CONF_PORT *pOld = *ppAt;
        if ((unsigned int)pOld->end > end)
            end = (unsigned int)pOld->end;
        *ppAt = pOld->pNext;
        free(pOld);
        pSet->count--;
    }
    pNew->begin = (int)begin;
    pNew->end = (int)end;
    pNew->isRange = begin != end;
    pNew->pNext = *ppAt;
    *ppAt = pNew;
    pSet->count++;
    return 0;
}
