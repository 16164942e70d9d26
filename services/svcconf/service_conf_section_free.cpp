/*
 * Frees a section list, with both port lists of each section before the section itself.
 */
#include <stdlib.h>

#include "velm/serviceconf.h"

void VELMServiceConfSectionFree(VELM_SERVICE_CONF_SECTION *pList)
{
    while (pList) {
        VELM_SERVICE_CONF_SECTION *pNext = pList->pNext;
        VELMServiceConfPortFree(pList->pSrc);
        VELMServiceConfPortFree(pList->pDst);
        free(pList);
        pList = pNext;
    }
}
