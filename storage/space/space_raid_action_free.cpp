/*
 * Frees every action and its device list, reading pNext before the node goes.
 */
#include <stdlib.h>

#include "velm/space_ops.h"

void VELMSpaceRaidActionFree(SPACE_RAID_ACTION *pList)
{
    while (pList) {
        SPACE_RAID_ACTION *pNext = pList->pNext;
        VLIBCSzListFree(pList->pDevices);
        free(pList);
        pList = pNext;
    }
}
