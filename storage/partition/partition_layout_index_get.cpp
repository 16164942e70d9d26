/*
 * Finds the row matching version, kind and the model's built-in flag together, or returns -1;
 * version 0 counts as 7.
 */
#include "partition_int.hpp"
#include "velm/partition.h"

int VELMPartitionLayoutIndexGet(int version, int kind)
{
    if (version == 0)
        version = 7;
    int buildin = velm::PartitionModelBuildin();
    for (int i = 0; i < PARTITION_LAYOUT_COUNT; ++i) {
        const PARTITION_LAYOUT &row = gPartitionLayouts[i];
        if (row.version == version && row.kind == kind && row.buildin == buildin)
            return i;
    }
    return -1;
}
