/*
 * Holds the sizes, positions and types of every known disk layout, in sectors. Row works out the
 * partition starts and types from a few numbers, so a row cannot contradict itself: with start 256
 * and system size 4980480, partition 2 starts at 4980736. Partition 3 has -1 for start and size,
 * as its extent depends on the disk.
 */
#include "velm/partition.h"

namespace {

// Partition 2 begins where partition 1 ends; partition 3 (the rest of the disk)
// begins after partition 2 and the row's data gap.
constexpr PARTITION_LAYOUT Row(int version, int kind, uint64_t sys, uint64_t swap, uint64_t gap,
                               int64_t start1, bool raid, int buildin)
{
    uint32_t t1 = raid ? 0xFD : 0x83;
    uint32_t t2 = raid ? 0xFD : 0x82;
    return PARTITION_LAYOUT{version,
                            kind,
                            sys,
                            swap,
                            gap,
                            {{start1, (int64_t)sys, t1},
                             {start1 + (int64_t)sys, (int64_t)swap, t2},
                             {-1, -1, t1}},
                            buildin};
}

}  // namespace

// Version, kind and built-in flag together must stay unique, since the lookup takes the first
// match. Versions 3 and 5 have no RAID row and built-in storage has only version 7.
extern "C" const PARTITION_LAYOUT gPartitionLayouts[PARTITION_LAYOUT_COUNT] = {
    Row(1, PARTITION_KIND_PLAIN, 273042, 787185, 273042, 63, false, 0),
    Row(2, PARTITION_KIND_PLAIN, 4980087, 1044225, 257040, 63, false, 0),
    Row(3, PARTITION_KIND_PLAIN, 530082, 787185, 16002, 63, false, 0),
    Row(5, PARTITION_KIND_PLAIN, 722862, 594405, 16002, 63, false, 0),
    Row(6, PARTITION_KIND_PLAIN, 4980087, 4192965, 257040, 63, false, 0),
    Row(7, PARTITION_KIND_PLAIN, 4980480, 4194304, 262144, 256, false, 0),
    Row(1, PARTITION_KIND_RAID, 1574307, 787185, 273105, 63, true, 0),
    Row(2, PARTITION_KIND_RAID, 4980087, 1044225, 257040, 63, true, 0),
    Row(6, PARTITION_KIND_RAID, 4980087, 4192965, 257040, 63, true, 0),
    Row(7, PARTITION_KIND_RAID, 4980480, 4194304, 262144, 256, true, 0),
    Row(7, PARTITION_KIND_PLAIN, 2097152, 3145728, 262144, 256, false, 1),
};
