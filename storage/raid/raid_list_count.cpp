/*
 * Counts the nodes that carry an array, passing over those with a null pInfo; a null list is an
 * error, not zero.
 */
#include "velm/raid.h"
#include "vlib/error.h"

int VELMRaidListCount(const RAID_LIST *pList)
{
    if (!pList) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    int n = 0;
    for (; pList; pList = pList->pNext)
        if (pList->pInfo)
            ++n;
    return n;
}
