/*
 * Frees a port list, reading pNext before each node goes; null does nothing.
 */
#include <stdlib.h>

#include "velm/serviceconf.h"

void VELMServiceConfPortFree(VELM_SERVICE_CONF_PORT *pList)
{
    while (pList) {
        VELM_SERVICE_CONF_PORT *pNext = pList->pNext;
        free(pList);
        pList = pNext;
    }
}
