/*
 * Gives how many of raidDisks go to redundancy at a level, or -1 for an unknown one.
 */
#include "velm/raid.h"
#include "vlib/log.h"

int VELMRaidParityDiskCount(RAID_LEVEL_BIT level, int raidDisks)
{
    switch (level) {
    case RAID_LEVEL_0:
    case RAID_LEVEL_LINEAR:
        return 0;
    case RAID_LEVEL_1:
        return raidDisks - 1;
    case RAID_LEVEL_5:
        return 1;
    case RAID_LEVEL_6:
        return 2;
    case RAID_LEVEL_10:
        // Integer division: 5 disks give 2.
        return raidDisks / 2;
    default:
        VLOG(LOG_DEBUG, "bad parameters: unknown raid level='%d'", (int)level);
        return -1;
    }
}
