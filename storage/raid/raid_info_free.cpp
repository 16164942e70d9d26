/*
 * Frees an array record and its disks, returning null so callers can free and return at once.
 */
#include <stdlib.h>

#include "velm/raid.h"

RAID_INFO *VELMRaidInfoFree(RAID_INFO *pInfo)
{
    if (pInfo) {
        VELMRaidDiskListFree(pInfo->pDisks);
        free(pInfo);
    }
    return nullptr;
}
