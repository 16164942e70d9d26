/*
 * Puts a disk at the list's head, so the last one pushed comes first.
 */
#include "velm/raid.h"
#include "vlib/error.h"

int VELMRaidDiskListPush(RAID_DISK **ppList, RAID_DISK *pDisk)
{
    if (!ppList || !pDisk) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return -1;
    }
    pDisk->pNext = *ppList;
    *ppList = pDisk;
    return 0;
}
