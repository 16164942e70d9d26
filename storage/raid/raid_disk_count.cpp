/*
 * Counts the disks whose status shares a bit with the mask, so one mask can cover several
 * statuses.
 */
#include "velm/raid.h"
#include "vlib/error.h"

int VELMRaidDiskCount(const RAID_DISK *pList, int mask)
{
    if (!pList) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return 0;
    }
    int n = 0;
    for (; pList; pList = pList->pNext)
        if (pList->status & mask)
            ++n;
    return n;
}
