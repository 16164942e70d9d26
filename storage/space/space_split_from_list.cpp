/*
 * Takes one space out of a list, matched by address, and returns it alone, or null when absent.
 */
#include "velm/space_ops.h"
#include "vlib/log.h"

SPACE_INFO *VELMSpaceSplitFromList(SPACE_INFO **ppList, SPACE_INFO *pSpace)
{
    if (!ppList || !pSpace) {
        VLOG_ERR("bad parameters");
        return nullptr;
    }
    // pp addresses the link itself, so the head is removed like any other node.
    for (SPACE_INFO **pp = ppList; *pp; pp = &(*pp)->pNext) {
        if (*pp == pSpace) {
            *pp = pSpace->pNext;
            pSpace->pNext = nullptr;
            return pSpace;
        }
    }
    return nullptr;
}
