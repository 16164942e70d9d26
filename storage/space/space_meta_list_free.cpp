/*
 * Frees every record of a chain, reading each link before its record goes; null does nothing.
 */
#include <stdlib.h>

#include "velm/space_meta.h"

void VELMSpaceMetaListFree(SPACE_META *pList)
{
    while (pList) {
        SPACE_META *next = pList->next;
        free(pList);
        pList = next;
    }
}
