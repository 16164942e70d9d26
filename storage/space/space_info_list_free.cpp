/*
 * Frees each record with its volume group and array list, reading pNext before the record is gone.
 */
#include <stdlib.h>

#include "velm/raid.h"
#include "velm/space.h"

void VELMSpaceInfoListFree(SPACE_INFO *pList)
{
    while (pList) {
        SPACE_INFO *pNext = pList->pNext;
        VELMLvmVGInfoFree(pList->pVG);
        VELMRaidListFree(pList->pRaidList);
        free(pList);
        pList = pNext;
    }
}
