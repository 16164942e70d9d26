/*
 * Frees a whole disk list, saving each next pointer before its node goes.
 */
#include <stdlib.h>

#include "velm/raid.h"

void VELMRaidDiskListFree(RAID_DISK *pList)
{
    while (pList) {
        RAID_DISK *next = pList->pNext;
        free(pList);
        pList = next;
    }
}
