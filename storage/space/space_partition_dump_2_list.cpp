/*
 * Flattens a partition plan into the caller's list of device paths, one per disk of each plan
 * entry, in plan order. The list must already be allocated. The first bad path stops the walk with
 * -1, and paths pushed before it stay in the list.
 */
#include <string.h>

#include "velm/disk.h"
#include "velm/space_prep.h"
#include "vlib/error.h"
#include "vlib/log.h"

namespace {

// Device paths are at most 15 bytes ("/dev/sdaa15"); a longer one is refused, never cut.
constexpr size_t kPathMax = 15;

int PushPath(PVLIB_SZLIST *ppList, const char *szDisk, int partNo)
{
    char path[64] = "";
    if (partNo == SPACE_PART_WHOLE_DISK) {
        if (strlen(szDisk) < sizeof(path))
            strcpy(path, szDisk);
    } else if (VELMDiskDevicePartitionPathGet(szDisk, partNo, path, sizeof(path)) != 0) {
        path[0] = '\0';
    }
    // Both ways of building the path leave it empty on failure, so this one test covers them;
    // /dev/nvme0n1p10, at 15 bytes, still passes.
    if (!path[0] || strlen(path) > kPathMax) {
        VLOG_ERR("Bad partition path of %s, partNo: %d", szDisk, partNo);
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    if (VLIBCSzListPush(ppList, path) < 0) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return -1;
    }
    return 0;
}

}  // namespace

int VELMSpacePartitionDump2List(const SPACE_PARTITION *pPlan, PVLIB_SZLIST *ppList)
{
    if (!pPlan || !ppList || !*ppList) {
        VLOG_ERR("Bad parameters");
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    for (const SPACE_PARTITION *p = pPlan; p; p = p->pNext)
        for (int i = 0; p->pDisks && i < p->pDisks->nItem; ++i)
            if (PushPath(ppList, VLIBCSzListGet(p->pDisks, i), p->partNo) != 0)
                return -1;
    return 0;
}
