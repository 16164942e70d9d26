#include "velm/disk.h"
#include "velm/space_ops.h"
#include "vlib/log.h"

int VELMSpaceDiskCheckLimit(const VLIB_SZLIST *pDisks, const SPACE_CANDO_LIMITS *pLimits)
{
    if (!pLimits) {
        VLOG_ERR("bad parameters");
        return -1;
    }
    int count = 0;
    for (int i = 0; pDisks && i < pDisks->nItem; ++i) {
        const char *disk = VLIBCSzListGet(pDisks, i);
        uint64_t sectors = 0;
        if (VELMDiskSizeGet(disk, &sectors) != 1) {
            VLOG_ERR("Failed to get disk information '%s'", disk);
            continue;
        }
        if (sectors * 512 >= pLimits->ullMinDiskSize)
            ++count;
    }
    if (pLimits->minDisks >= 0 && count < pLimits->minDisks) {
        VLOG_ERR("Disks is not enough for building : diskCount=%d, minimal: %d", count, pLimits->minDisks);
        return -1;
    }
    if (pLimits->maxDisks >= 0 && count > pLimits->maxDisks) {
        VLOG_ERR("Disks count is too much for building : diskCount=%d, maximal: %d", count, pLimits->maxDisks);
        return -1;
    }
    return 0;
}
