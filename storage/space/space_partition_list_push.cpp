/*
 * Appends an entry at the tail; the pointer-to-pointer walk needs no special case for an empty
 * list.
 */
#include "velm/space_ops.h"

void VELMSpacePartitionListPush(SPACE_PARTITION **ppList, SPACE_PARTITION *pPart)
{
    if (!ppList || !pPart)
        return;
    SPACE_PARTITION **ppTail = ppList;
    while (*ppTail)
        ppTail = &(*ppTail)->pNext;
    *ppTail = pPart;
}
