/*
 * Frees a list of items, reading each pNext before its item goes, and leaves *ppItems null so a
 * repeated call does nothing.
 */
#include <stdlib.h>

#include "velm/vspace.h"

void VELMVSpaceLayerListFree(VSPACE_LAYER_ITEM **ppItems)
{
    if (!ppItems)
        return;
    VSPACE_LAYER_ITEM *p = *ppItems;
    while (p) {
        VSPACE_LAYER_ITEM *pNext = p->pNext;
        free(p->szName);
        free(p->szValue);
        free(p);
        p = pNext;
    }
    *ppItems = nullptr;
}
