#include <errno.h>
#include <stdlib.h>

#include "velm/disk.h"
#include "velm/partition.h"
#include "velm/space_prep.h"
#include "vlib/error.h"
#include "vlib/log.h"

namespace {

// The row of the partition that the array's first member lies on.
int FillRow(const RAID_INFO *pRaid, SPACE_LAYOUT_PARTITION *pRows, int count)
{
    const char *szMember = pRaid->pDisks ? pRaid->pDisks->szDevPath : "";
    DISK_PATH_INFO where;
    if (!pRaid->pDisks || VELMDiskPathParse(szMember, &where) != 0) {
        VLOG_ERR("Failed to get disk path '%s'", szMember);
        return -1;
    }
    char disk[64] = "";
    VELMDiskPartitionNumRemove(szMember, disk, sizeof(disk));
    uint64_t start = 0;
    int64_t sectors = disk[0] ? RCPartitionConfigs(where.partNum, disk, &start, nullptr) : -1;
    if (sectors <= 0) {
        VLOG_ERR("Failed to get partition '%s' size", szMember);
        return -1;
    }
    int row = where.partNum == 3 ? 0 : where.partNum >= 5 ? where.partNum - 5 : -1;
    // Two arrays on one partition number would leave another row unfilled.
    if (row < 0 || row >= count || pRows[row].partNo != 0) {
        VLOG_ERR("Bad partition number: %d", where.partNum);
        return -1;
    }
    pRows[row] = {where.partNum, start, start + (uint64_t)sectors - 1, (uint64_t)sectors};
    return 0;
}

}  // namespace

int VELMSpaceDiskDataPartitionLayoutGet(const SPACE_INFO *pSpace, SPACE_LAYOUT_PARTITION **ppArray)
{
    if (!pSpace || !ppArray) {
        VLOG_ERR("Bad parameters");
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    int count = pSpace->pRaidList ? VELMRaidListCount(pSpace->pRaidList) : 0;
    if (count <= 0) {
        VLOG_ERR("Space '%s' has no RAID", pSpace->szPath);
        return -1;
    }
    SPACE_LAYOUT_PARTITION *pRows = (SPACE_LAYOUT_PARTITION *)calloc(count, sizeof(*pRows));
    if (!pRows) {
        VLOG_ERR("Failed to alloc space partition, errno=%m");
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return -1;
    }
    for (const RAID_LIST *n = pSpace->pRaidList; n; n = n->pNext) {
        if (n->pInfo && FillRow(n->pInfo, pRows, count) != 0) {
            free(pRows);
            return -1;
        }
    }
    *ppArray = pRows;
    return count;
}
