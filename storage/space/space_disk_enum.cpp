#include "velm/disk.h"
#include "velm/raid.h"
#include "velm/space.h"
#include "vlib/log.h"

namespace {

int AddWholeDisk(PVLIB_SZLIST *ppList, const char *szPath, int cbDisk)
{
    char disk[128] = "";
    VELMDiskPartitionNumRemove(szPath, disk, cbDisk);
    if (!disk[0] || VLIBCSzListFind(*ppList, disk) >= 0)
        return 0;
    return VLIBCSzListPush(ppList, disk) < 0 ? -1 : 0;
}

}  // namespace

int VELMSpaceDiskEnum(const SPACE_INFO *pSpace, PVLIB_SZLIST *ppList)
{
    if (!pSpace || !ppList || !*ppList) {
        VLOG_ERR("Bad parameters");
        return -1;
    }
    VLIBCSzListSort(*ppList, VLIB_SZLIST_SORT_BYTE);
    if (pSpace->devType == SPACE_DEV_DISK) {
        if (AddWholeDisk(ppList, pSpace->szPath, 32) != 0)
            return -1;
        return (*ppList)->nItem;
    }
    for (const RAID_LIST *n = pSpace->pRaidList; n; n = n->pNext) {
        if (!n->pInfo)
            continue;
        for (const RAID_DISK *d = n->pInfo->pDisks; d; d = d->pNext)
            if (AddWholeDisk(ppList, d->szDevPath, 128) != 0)
                return -1;
    }
    return (*ppList)->nItem;
}
