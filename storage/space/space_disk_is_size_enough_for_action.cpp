#include "velm/disk.h"
#include "velm/partition.h"
#include "velm/space_ops.h"
#include "vlib/error.h"
#include "vlib/log.h"

namespace {

bool Sectors(const char *szDisk, uint64_t *pSectors)
{
    if (VELMDiskSizeGet(szDisk, pSectors) != 1) {
        VLOG_ERR("Failed to get disk size: [%s]", szDisk);
        return false;
    }
    return true;
}

// -1 error, 1 a disk of the space has exactly these sectors, 0 none.
int SameAsMember(const VLIB_SZLIST *pSpaceDisks, uint64_t sectors)
{
    for (int i = 0; i < pSpaceDisks->nItem; ++i) {
        uint64_t member = 0;
        if (!Sectors(VLIBCSzListGet(pSpaceDisks, i), &member))
            return -1;
        if (member == sectors)
            return 1;
    }
    return 0;
}

int Check(int task, const SPACE_INFO *pSpace, const VLIB_SZLIST *pDisks, PVLIB_SZLIST *ppSpaceDisks)
{
    int version = 0;
    if (VELMPartitionVersionGet(&version) != 0) {
        VLOG_ERR("Failed to get partition layout");
        return -1;
    }
    SPACE_MINIMAL_SIZE_REQ req = {const_cast<SPACE_INFO *>(pSpace), nullptr, &version};
    uint64_t minimal = 0;
    if (VELMSpaceMinimalDiskSizeGet(&req, &minimal) != 0) {
        VLOG_ERR("Failed to get minial disk size of space: [%s]", pSpace->szPath);
        return -1;
    }
    bool hybridExpand = pSpace->devType == SPACE_DEV_VG_PART5 && task == SPACE_TASK_EXPAND;
    if (hybridExpand) {
        if (!(*ppSpaceDisks = VLIBCSzListAlloc(128))) {
            VLOG_ERR("Failed to alloc list");
            return -1;
        }
        if (VELMSpaceDiskEnum(pSpace, ppSpaceDisks) < 0) {
            VLOG_ERR("Failed to get space disks");
            return -1;
        }
    }
    for (int i = 0; i < pDisks->nItem; ++i) {
        uint64_t sectors = 0;
        if (!Sectors(VLIBCSzListGet(pDisks, i), &sectors))
            return -1;
        if (hybridExpand) {
            int same = SameAsMember(*ppSpaceDisks, sectors);
            if (same < 0)
                return -1;
            if (same)
                continue;
        }
        if (sectors * 512 < minimal)
            return 1;
    }
    return 0;
}

}  // namespace

int VELMSpaceDiskIsSizeEnoughForAction(int task, const SPACE_INFO *pSpace, const VLIB_SZLIST *pDisks)
{
    if (!pSpace || !pDisks) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        VLOG_ERR("bad parameters");
        return -1;
    }
    PVLIB_SZLIST pSpaceDisks = nullptr;
    int rc = Check(task, pSpace, pDisks, &pSpaceDisks);
    VLIBCSzListFree(pSpaceDisks);
    return rc;
}
