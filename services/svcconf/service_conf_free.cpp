/*
 * Frees a whole list of definitions with their sections, reading pNext before each node goes; null
 * does nothing.
 */
#include <stdlib.h>

#include "velm/serviceconf.h"

void VELMServiceConfFree(VELM_SERVICE_CONF *pList)
{
    while (pList) {
        VELM_SERVICE_CONF *pNext = pList->pNext;
        VELMServiceConfSectionFree(pList->pSections);
        free(pList);
        pList = pNext;
    }
}
