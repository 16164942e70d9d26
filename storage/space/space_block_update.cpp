/*
 * Rebuilds the velm-block of a space and writes it out. Update lists the present disks, builds the
 * block from the space record, sets crossEBox, swaps one RAID UUID if asked, then writes the disks
 * being added and after them the space's own. No disk is written until the block is complete, and
 * the first failure ends the call with -1.
 */
#include <string.h>

#include "velm/space_ops.h"
#include "vlib/log.h"

namespace {

struct Work {
    VELM_BLOCK *pBlock = nullptr;
    PVLIB_SZLIST pSpaceDisks = nullptr;
    PVLIB_SZLIST pAllDisks = nullptr;
    // Runs on each return from Update, so the early exits need no cleanup of their own.
    ~Work()
    {
        VELMSpaceBlockFree(pBlock);
        VLIBCSzListFree(pSpaceDisks);
        VLIBCSzListFree(pAllDisks);
    }
};

bool Allocate(Work &w)
{
    if (!(w.pBlock = VELMSpaceBlockAlloc())) {
        VLOG_ERR("Failed to alloc for VELM-Block");
        return false;
    }
    if (!(w.pSpaceDisks = VLIBCSzListAlloc(64))) {
        VLOG_ERR("Failed to alloc list for RAID migrate");
        return false;
    }
    if (!(w.pAllDisks = VLIBCSzListAlloc(256))) {
        VLOG_ERR("Failed to alloc list");
        return false;
    }
    return true;
}

// A null source counts as empty, which lets Update pass pNewDisks without testing it.
bool AppendAll(PVLIB_SZLIST *ppList, const VLIB_SZLIST *pFrom)
{
    for (int i = 0; pFrom && i < pFrom->nItem; ++i)
        if (VLIBCSzListPush(ppList, VLIBCSzListGet(pFrom, i)) < 0)
            return false;
    return true;
}

bool ReplaceUUID(VELM_BLOCK *pBlock, const char *szOld, const char *szNew)
{
    // A missing new UUID gives -1 and so fails in the same way as an old UUID the list does not
    // hold.
    int idx = szNew ? VLIBCSzListFind(pBlock->pRaidUUIDs, szOld) : -1;
    if (idx < 0 || VLIBCSzListSet(&pBlock->pRaidUUIDs, idx, szNew) < 0) {
        VLOG_ERR("Fail to update RAID UUID of velmblock");
        return false;
    }
    return true;
}

int Update(const SPACE_BLOCK_UPDATE *pReq)
{
    Work w;
    if (!Allocate(w))
        return -1;
    int rc = VELMSpaceDiskEnum(pReq->pSpace, &w.pSpaceDisks);
    // An empty result is refused like an error, since the block is built from this list.
    if (rc <= 0) {
        VLOG_ERR("Failed to enum space disk: ret=%d", rc);
        return -1;
    }
    SPACE_BLOCK_INIT init;
    memset(&init, 0, sizeof(init));
    init.mode = SPACE_BLOCK_FROM_SPACE;
    init.pSpace = pReq->pSpace;
    init.szRaidPath = pReq->szRaidPath;
    init.pDisks = w.pSpaceDisks;
    // A block that cannot be built is never written: it would replace every member's.
    if (VELMSpaceBlockInit(&init, w.pBlock) != 0) {
        VLOG_ERR("Failed to init velm block of space '%s'", pReq->pSpace->szPath);
        return -1;
    }
    if (!AppendAll(&w.pAllDisks, w.pSpaceDisks) || !AppendAll(&w.pAllDisks, pReq->pNewDisks))
        return -1;
    // Judged over present and new disks together, because the block has to describe the space with
    // the new disks in it.
    w.pBlock->crossEBox = VELMSpaceIsCrossEBox(w.pAllDisks);
    if (pReq->szOldUUID && !ReplaceUUID(w.pBlock, pReq->szOldUUID, pReq->szNewUUID))
        return -1;
    // The new disks go first: if this write fails, the block on the space's own disks has not been
    // touched.
    if (pReq->pNewDisks && VELMSpaceDiskBlockSet(pReq->pNewDisks, w.pBlock) != 0) {
        VLOG_ERR("Failed to set disk velm block");
        return -1;
    }
    if (VELMSpaceBlockSet(pReq->pSpace, w.pBlock) != 0) {
        VLOG_ERR("Failed to set space velm block");
        return -1;
    }
    return 0;
}

}  // namespace

int VELMSpaceBlockUpdate(const SPACE_BLOCK_UPDATE *pReq)
{
    if (!pReq || !pReq->pSpace) {
        VLOG_ERR("Bad parameters");
        return -1;
    }
    return Update(pReq);
}
