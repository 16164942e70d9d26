/*
 * Frees a chain of build records and their lists, reading pNext before each record goes.
 */
#include <stdlib.h>

#include "velm/space.h"

void VELMSpaceBuildListFree(SPACE_BUILD *pList)
{
    while (pList) {
        SPACE_BUILD *pNext = pList->pNext;
        VLIBCSzListFree(pList->pBuildingDevs);
        VLIBCSzListFree(pList->pDisks);
        free(pList);
        pList = pNext;
    }
}
