/*
 * Hands out the first match as a pointer into the list, not a copy, so it must not be freed
 * separately; ppFound may be null.
 */
#include "velm/space.h"

int VELMSpaceInfoSearch(SPACE_INFO *pList, const SPACE_FILTER *pFilter, SPACE_INFO **ppFound)
{
    if (ppFound)
        *ppFound = nullptr;
    if (!pFilter)
        return -1;
    for (SPACE_INFO *p = pList; p; p = p->pNext) {
        if (VELMSpaceFilterMatch(pFilter, p)) {
            if (ppFound)
                *ppFound = p;
            return 1;
        }
    }
    return 0;
}
