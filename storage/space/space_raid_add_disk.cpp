/*
 * Adds partitions to an existing array, then has the space's blocks updated for the disks gained.
 * The disk list is built before the array is touched, so a failure there changes nothing. Members
 * join one at a time and the first refusal ends the call with the earlier ones still in, so -1
 * does not mean that the array is unchanged.
 */
#include <string.h>

#include "velm/space_ops.h"
#include "vlib/log.h"

namespace {

// The disks the space gains: those of every repair item, else the new disks.
bool GainedDisks(const SPACE_TASK_CTX *pCtx, PVLIB_SZLIST *ppList)
{
    // A null pFrom adds nothing and counts as success.
    auto append = [&](const VLIB_SZLIST *pFrom) {
        for (int i = 0; pFrom && i < pFrom->nItem; ++i)
            if (VLIBCSzListPush(ppList, VLIBCSzListGet(pFrom, i)) < 0)
                return false;
        return true;
    };
    if (!pCtx->pRepairs)
        return append(pCtx->pNewDisks);
    for (const SPACE_REPAIR_ITEM *pItem = pCtx->pRepairs; pItem; pItem = pItem->pNext)
        if (!append(pItem->pDisks))
            return false;
    return true;
}

}  // namespace

int VELMSpaceRaidAddDisk(SPACE_TASK_CTX *pCtx, const char *szRaidPath, VLIB_SZLIST *pDevices)
{
    if (!pCtx || !pCtx->pSpace || !szRaidPath || !pDevices) {
        VLOG_ERR("bad parameters");
        return -1;
    }
    PVLIB_SZLIST pDisks = VLIBCSzListAlloc(256);
    if (!pDisks || !GainedDisks(pCtx, &pDisks)) {
        VLOG_ERR("Fail to allocate list");
        VLIBCSzListFree(pDisks);
        return -1;
    }
    for (int i = 0; i < pDevices->nItem; ++i) {
        const char *dev = VLIBCSzListGet(pDevices, i);
        if (VELMRaidAdd(szRaidPath, dev) != 0) {
            VLOG_ERR("Failed to add %s into %s", dev, szRaidPath);
            VLIBCSzListFree(pDisks);
            return -1;
        }
    }
    SPACE_BLOCK_UPDATE upd;
    memset(&upd, 0, sizeof(upd));
    upd.pSpace = pCtx->pSpace;
    upd.pNewDisks = pDisks;
    // The update reads pDisks through upd, so the list is freed only after it returns.
    int rc = VELMSpaceBlockUpdate(&upd);
    VLIBCSzListFree(pDisks);
    if (rc != 0) {
        // The members are in; the blocks of the space no longer describe it.
        VLOG_ERR("Failed to update velm-block of %s", pCtx->pSpace->szPath);
        return -1;
    }
    return 0;
}
