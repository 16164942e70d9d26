/*
 * Frees a volume list node by node and returns null for the caller to store.
 */
#include <stdlib.h>

#include "velm/volume.h"

VELMVOLINFOLIST *VELMMountVolInfoListFree(VELMVOLINFOLIST *pList)
{
    while (pList) {
        VELMVOLINFOLIST *pNext = pList->pNext;
        free(pList);
        pList = pNext;
    }
    return nullptr;
}
