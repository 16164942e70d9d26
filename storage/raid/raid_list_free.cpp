/*
 * Drops one reference and returns the list while others remain; the last one frees the nodes with
 * their arrays and returns null.
 */
#include <stdlib.h>

#include "velm/raid.h"

RAID_LIST *VELMRaidListFree(RAID_LIST *pList)
{
    if (!pList)
        return nullptr;
    if (pList->refCount >= 2) {
        --pList->refCount;
        return pList;
    }
    while (pList) {
        RAID_LIST *next = pList->pNext;
        VELMRaidInfoFree(pList->pInfo);
        free(pList);
        pList = next;
    }
    return nullptr;
}
