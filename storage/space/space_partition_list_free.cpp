/*
 * Frees a chain of partition entries together with the disk list each one owns.
 */
#include <stdlib.h>

#include "velm/space_ops.h"

void VELMSpacePartitionListFree(SPACE_PARTITION *pList)
{
    while (pList) {
        SPACE_PARTITION *pNext = pList->pNext;
        VLIBCSzListFree(pList->pDisks);
        free(pList);
        pList = pNext;
    }
}
