/*
 * Fills in the member count limits of a RAID level: RAID 5 gets a minimum of 3 and maxDisks -1,
 * and only RAID 1 gets a positive maximum, 4.
 */
#include "velm/space_ops.h"

void SpaceRaidDiskLimitGet(int level, SPACE_CANDO_LIMITS *pLimits)
{
    if (!pLimits)
        return;
    pLimits->maxDisks = -1;
    switch (level) {
    case RAID_LEVEL_0:
    case RAID_LEVEL_LINEAR:
        pLimits->minDisks = 2;
        break;
    case RAID_LEVEL_1:
        pLimits->minDisks = 1;
        pLimits->maxDisks = 4;
        break;
    case RAID_LEVEL_5:
        pLimits->minDisks = 3;
        break;
    case RAID_LEVEL_6:
    case RAID_LEVEL_10:
        pLimits->minDisks = 4;
        break;
    default:
        // An unlisted level is not reported as an error.
        pLimits->minDisks = 0;
        break;
    }
}
