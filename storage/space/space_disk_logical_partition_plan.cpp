// The tiers of a hybrid space: equal logical partitions cut from the room the disks have
// left, each tier over every disk that still has room, until too few disks have room.
#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include "space_prep_int.hpp"
#include "velm/space_ops.h"
#include "vlib/error.h"
#include "vlib/log.h"

namespace {

constexpr uint64_t kCylinder = 16065;  // 255 heads of 63 sectors

// Only reached for two or more disks, as PlanTiers handles a single disk before it looks at
// redundancy. The -1 ends the whole plan.
int MinDisksPerTier(int redundancy)
{
    switch (redundancy) {
    case 1:
        return 2;
    case 2:
        return 4;
    default:
        VLOG_ERR("redundant disk count (%d) should be 1 or 2", redundancy);
        VLOG_ERR("No redundant disk specified");
        return -1;
    }
}

// Disks with less than 1 GiB of room leave the tiers.
void DropSmallRooms(SPACE_DISK_SIZE *pDisks, int count, int *pRemaining)
{
    // Rooms already at zero are passed over, so a disk is taken off the count only once. A room of
    // exactly SPACE_TIER_MIN_ROOM is dropped too.
    for (int i = 0; i < count; ++i) {
        if (pDisks[i].ullUnalloc && pDisks[i].ullUnalloc <= SPACE_TIER_MIN_ROOM) {
            pDisks[i].ullUnalloc = 0;
            --*pRemaining;
        }
    }
}

// One tier of `smallest` sectors from every disk with room.
int CutTier(SPACE_PARTITION *pTier, SPACE_DISK_SIZE *pDisks, int count, uint64_t smallest, int *pRemaining)
{
    // With rooms of 100, 100 and 300 and a smallest of 100, all three disks join the tier, the
    // first two fall to zero and *pRemaining goes from 3 to 1, while the third keeps 200 for later
    // tiers.
    for (int i = 0; i < count; ++i) {
        SPACE_DISK_SIZE &d = pDisks[i];
        if (!d.ullUnalloc)
            continue;
        VLOG(LOG_DEBUG, "Free disk: %s (unalloc: %llu, smallest: %llu, cUnallocDisk: %d)", d.szPath,
             (unsigned long long)d.ullUnalloc, (unsigned long long)smallest, *pRemaining);
        if (d.ullUnalloc < smallest) {
            d.ullUnalloc = 0;
        } else {
            if (VLIBCSzListPush(&pTier->pDisks, d.szPath) < 0) {
                VLIB_ERR(VLIB_ERR_NO_MEMORY);
                return -1;
            }
            // The whole of smallest is taken off, not the aligned partition size, so the sectors
            // lost to rounding are not offered again. It also brings at least one disk to zero in
            // each round, which is what ends the loop in PlanTiers.
            d.ullUnalloc -= smallest;
        }
        if (!d.ullUnalloc)
            --*pRemaining;
    }
    return 0;
}

// Uses up the rooms in pDisks, so it must be given a working copy in which every entry has room.
// On failure the tiers made so far stay in *ppTiers for the caller to free.
int PlanTiers(const SPACE_LOGICAL_PLAN_REQ *pReq, SPACE_DISK_SIZE *pDisks, int count, SPACE_PARTITION **ppTiers)
{
    const uint64_t reserve = SPACE_TIER_RESERVED;
    // A lone disk gets one partition over all its room, whatever the redundancy asked for and
    // without the minimum room test.
    if (count == 1) {
        uint64_t size = SpaceDiskPartitionSizeAlign(pDisks[0].ullUnalloc, reserve);
        if (!size)
            return 0;  // too little room for a partition
        SPACE_PARTITION *pPart = velm::SpacePartitionNew(pReq->startPartNo, size);
        if (!pPart || VLIBCSzListPush(&pPart->pDisks, pDisks[0].szPath) < 0) {
            VLOG_ERR("failed to allocate for partition list, errno=%X", VLIBCErrGet());
            VELMSpacePartitionListFree(pPart);
            return -1;
        }
        *ppTiers = pPart;
        return 0;
    }
    int minDisks = MinDisksPerTier(pReq->redundancy);
    if (minDisks < 0)
        return -1;
    int remaining = count;
    int partNo = pReq->startPartNo;
    // With redundancy 1 and rooms of 10, 10, 30 and 30 units, all above the minimum, the first
    // tier takes 10 from four disks. The second takes 20 from the two that are left, and then no
    // disk remains.
    while (remaining >= minDisks) {
        // Must come before the smallest room is looked up, or a sliver on one disk would set the
        // size of the whole tier. It lowers the count, hence the second test against minDisks.
        DropSmallRooms(pDisks, count, &remaining);
        if (remaining < minDisks)
            break;
        uint64_t smallest = SpaceDiskSmallestUnallocGet(SPACE_DATA_PART_LOGICAL, pDisks, count);
        if (!smallest)
            break;
        uint64_t size = SpaceDiskPartitionSizeAlign(smallest, reserve);
        if (!size) {
            VLOG_ERR("failed to caculate reserved size %llu", (unsigned long long)smallest);
            return -1;
        }
        SPACE_PARTITION *pTier = velm::SpacePartitionNew(partNo++, size);
        if (!pTier) {
            VLOG_ERR("failed to allocate for partition list, errno=%X", VLIBCErrGet());
            return -1;
        }
        // The tier joins the list before it is filled, so that a failure in CutTier leaves it
        // where SpaceDiskLogicalPartitionPlan frees it.
        VELMSpacePartitionListPush(ppTiers, pTier);
        if (CutTier(pTier, pDisks, count, smallest, &remaining) != 0)
            return -1;
        VLOG(LOG_DEBUG, "[first] partNo: %d, sectors: %llu", pTier->partNo, (unsigned long long)size);
    }
    return 0;
}

}  // namespace

// The destination must hold at plus count entries. The result is the number copied, so a second
// call can append right behind the first.
int SpaceDiskSizeCopyNonEmpty(SPACE_DISK_SIZE *pDst, int at, const SPACE_DISK_SIZE *pSrc, int count)
{
    int copied = 0;
    for (int i = 0; pSrc && i < count; ++i)
        if (pSrc[i].ullUnalloc)
            pDst[at + copied++] = pSrc[i];
    return copied;
}

// The disks are compared by their room; for whole-disk members the result is the whole
// size of the disk with the least room.
uint64_t SpaceDiskSmallestUnallocGet(int type, const SPACE_DISK_SIZE *pArray, int count)
{
    uint64_t smallest = 0;
    // Kept apart from the result because a whole-disk request returns a different figure from the
    // one compared. A disk with room 50 of size 500 and one with room 80 of size 100 give 500 for
    // whole disks and 50 for logical partitions.
    uint64_t leastRoom = 0;
    for (int i = 0; pArray && i < count; ++i) {
        const SPACE_DISK_SIZE &d = pArray[i];
        VLOG(LOG_DEBUG, "disk: %s, unalloc: %llu", d.szPath, (unsigned long long)d.ullUnalloc);
        if (!d.ullUnalloc || (leastRoom && d.ullUnalloc >= leastRoom))
            continue;
        if (type == SPACE_DATA_PART_PRIMARY || type == SPACE_DATA_PART_LOGICAL)
            smallest = d.ullUnalloc;
        else if (type == SPACE_DATA_PART_WHOLE)
            smallest = d.ullSize;
        else
            continue;
        leastRoom = d.ullUnalloc;
    }
    return smallest;
}

// Rounds down to whole cylinders, then to a multiple of 32 sectors, then takes off the reserve.
// 100000 sectors make 6 cylinders or 96390, rounded to 96384; a reserve of 2048 leaves 94336. Zero
// means nothing is left for a partition.
uint64_t SpaceDiskPartitionSizeAlign(uint64_t ullSize, uint64_t ullReserve)
{
    uint64_t aligned = ullSize / kCylinder * kCylinder / 32 * 32;
    return aligned > ullReserve ? aligned - ullReserve : 0;
}

int SpaceDiskLogicalPartitionPlan(const SPACE_LOGICAL_PLAN_REQ *pReq)
{
    if (!pReq || pReq->startPartNo <= 0 || pReq->spaceDiskCount < 0 || pReq->newDiskCount < 0 || !pReq->ppOut ||
        (pReq->spaceDiskCount && !pReq->pSpaceDisks) || (pReq->newDiskCount && !pReq->pNewDisks)) {
        VLOG_ERR("Bad parameters");
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    int total = pReq->spaceDiskCount + pReq->newDiskCount;
    // At least one entry is asked for, because calloc may return null for zero entries and that
    // would look like a lack of memory.
    SPACE_DISK_SIZE *pWork = (SPACE_DISK_SIZE *)calloc(total > 0 ? total : 1, sizeof(*pWork));
    if (!pWork) {
        VLOG_ERR("Failed to alloc, errno=%m");
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return -1;
    }
    int count = SpaceDiskSizeCopyNonEmpty(pWork, 0, pReq->pSpaceDisks, pReq->spaceDiskCount);
    count += SpaceDiskSizeCopyNonEmpty(pWork, count, pReq->pNewDisks, pReq->newDiskCount);
    VLOG(LOG_DEBUG, "space disk=%d, new disk=%d, cTotalDisk=%d", pReq->spaceDiskCount, pReq->newDiskCount, count);
    SPACE_PARTITION *pTiers = nullptr;
    // Having no disk with room is not an error: the plan is then simply empty.
    int rc = count ? PlanTiers(pReq, pWork, count, &pTiers) : 0;
    free(pWork);
    if (rc != 0) {
        VELMSpacePartitionListFree(pTiers);
        return -1;
    }
    // The caller's list is touched only once the whole plan has succeeded.
    VELMSpacePartitionListPush(pReq->ppOut, pTiers);
    return 0;
}
