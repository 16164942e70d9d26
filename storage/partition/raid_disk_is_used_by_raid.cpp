#include <stdio.h>
#include <string.h>

#include <string>

#include "partition_int.hpp"
#include "velm/disk.h"
#include "velm/partition.h"
#include "velm/raid.h"
#include "vlib/log.h"

namespace {

// The array number of the md super block on a device: 1 and the number, 0 when the device
// carries no super block or one whose array path does not read as "/dev/md<N>", -1 when it
// cannot be examined (a disk of an array is not taken for a free one).
int ArrayOf(const char *szDev, int &mdNumber)
{
    RAID_SUPERBLOCK sb;
    memset(&sb, 0, sizeof(sb));
    int got = VELMRaidSuperblockGet(szDev, &sb);
    if (got != 1)
        return got;
    int used = 0;
    if (sscanf(sb.szArrayPath, "/dev/md%d%n", &mdNumber, &used) != 1 || sb.szArrayPath[used]) {
        VLOG_ERR("Failed to sscanf [%s], errno=%m", sb.szArrayPath);
        return 0;
    }
    return 1;
}

}  // namespace

int VELMRaidDiskIsUsedByRaid(const char *szDisk, int *pMdNumber)
{
    if (!szDisk)
        return -1;
    int md = -1;
    for (int number : {3, 5}) {
        char part[128];
        if (VELMDiskDevicePartitionPathGet(szDisk, number, part, sizeof(part)) != 0)
            continue;
        int got = ArrayOf(part, md);
        if (got < 0)
            return -1;
        if (got == 1) {
            if (pMdNumber)
                *pMdNumber = md;
            return 1;
        }
    }
    // A whole-disk member of an array above 100, on a disk without a system layout.
    std::string whole = "/dev/" + velm::PartitionDiskName(szDisk);
    int layout = VELMPartitionCheckLayout(szDisk, velm::PartitionModelKind(), nullptr);
    if (layout != 0)
        return layout < 0 ? -1 : 0;
    int got = ArrayOf(whole.c_str(), md);
    if (got < 0)
        return -1;
    if (got == 1 && md > 100) {
        if (pMdNumber)
            *pMdNumber = md;
        return 1;
    }
    return 0;
}
