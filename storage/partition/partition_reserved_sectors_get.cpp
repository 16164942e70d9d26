/*
 * Gives the sectors ahead of partition 3 in the RAID rows; unlisted versions share version 7's
 * value.
 */
#include "velm/partition.h"

uint64_t VELMPartitionReservedSectorsGet(int version)
{
    switch (version) {
    case 1:
        return 2634660;
    case 2:
        return 6281415;
    case 6:
        return 9430155;
    default:
        return 0x900000;
    }
}
