/*
 * Fills a super block in memory in one of five ways, chosen by the request's mode: from a space,
 * from the request's own fields, by refreshing a given block, from a device path, or as a default
 * volume. Nothing here writes to a disk. VELMSpaceBlockInit checks the block and passes it to one
 * builder, which checks the request fields it needs itself. The builders share the helpers that
 * stamp the magic and version, copy the LVM fields and add array UUIDs.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "build_int.hpp"
#include "velm/raid.h"
#include "velm/space_ops.h"
#include "vlib/error.h"
#include "vlib/log.h"

namespace {

// The magic and the version every block built here carries.
void Stamp(VELM_BLOCK *pBlock)
{
    // Zeroing the whole field first leaves no bytes of an earlier magic behind the terminator.
    memset(pBlock->szMagic, 0, sizeof(pBlock->szMagic));
    strcpy(pBlock->szMagic, VELM_BLOCK_MAGIC);
    pBlock->version = VELM_BLOCK_VERSION;
}

// The text of the array's UUID appended to the block; false (logged) when unreadable.
bool AppendRaidUUID(VELM_BLOCK *pBlock, const char *szRaidPath)
{
    char szUUID[64] = {};
    int rc = VELMRaidUUIDGet(szRaidPath, szUUID, sizeof(szUUID));
    // Only 1 means that a UUID was read; 0 is refused like an error, so no empty entry gets into
    // the list.
    if (rc != 1) {
        VLOG_ERR("Failed to get RAID UUID: ret = %d", rc);
        return false;
    }
    return VLIBCSzListPush(&pBlock->pRaidUUIDs, szUUID) >= 0;
}

// The old list is emptied first, so a failed push leaves it with only part of the new UUIDs.
bool ReplaceUUIDs(VELM_BLOCK *pBlock, const VLIB_SZLIST *pUUIDs)
{
    VLIBCSzListReset(pBlock->pRaidUUIDs);
    for (int i = 0; i < pUUIDs->nItem; ++i)
        if (VLIBCSzListPush(&pBlock->pRaidUUIDs, VLIBCSzListGet(pUUIDs, i)) < 0)
            return false;
    return true;
}

void TakeLVM(const SPACE_BLOCK_INIT *pReq, VELM_BLOCK *pBlock)
{
    // Without LVM the block's LVM fields stay as they are, even if the request has values in them.
    if (!pReq->hasLVM)
        return;
    pBlock->hasLVM = pReq->hasLVM;
    pBlock->designedPVCount = pReq->designedPVCount;
    velm::CopyText(pBlock->szVGPath, sizeof(pBlock->szVGPath), pReq->szVGPath);
    velm::CopyText(pBlock->szVGUUID, sizeof(pBlock->szVGUUID), pReq->szVGUUID);
}

// The block of a space that carries none yet, from its record.
int FillFromSpace(const SPACE_INFO *pSpace, const VLIB_SZLIST *pDisks, VELM_BLOCK *pBlock)
{
    VELMSpaceBlockReset(pBlock);
    Stamp(pBlock);
    pBlock->spaceType = pSpace->spaceType;
    if (pSpace->pVG) {
        pBlock->hasLVM = 1;
        velm::CopyText(pBlock->szVGPath, sizeof(pBlock->szVGPath), pSpace->pVG->szPath);
        velm::CopyText(pBlock->szVGUUID, sizeof(pBlock->szVGUUID), pSpace->pVG->szUUID);
        pBlock->designedPVCount = pSpace->pVG->designedPVCount;
    }
    velm::CopyText(pBlock->szReference, sizeof(pBlock->szReference), pSpace->szReference);
    pBlock->crossEBox = VELMSpaceIsCrossEBox(pDisks);
    // List entries without array information are skipped, but one unreadable UUID fails the whole
    // block.
    for (const RAID_LIST *n = pSpace->pRaidList; n; n = n->pNext)
        if (n->pInfo && !AppendRaidUUID(pBlock, n->pInfo->szPath))
            return -1;
    // A space whose own path differs from its pool's path counts as lying in a pool.
    int inPool = strcmp(pSpace->szPath, pSpace->szPoolPath) != 0;
    // The identifier is fetched only for spaces that want one, and then a failure to get it fails
    // the build.
    if (SpaceIsReuseIdWanted(pSpace->spaceType, inPool) == 1 &&
        VELMSpaceReuseIdGet(pBlock->szReuseSpaceId, sizeof(pBlock->szReuseSpaceId)) != 0)
        return -1;
    return 0;
}

// Adds an array to a block already filled: its disks join the caller's list, its UUID the block's.
int JoinArray(const char *szRaidPath, PVLIB_SZLIST *ppDisks, VELM_BLOCK *pBlock)
{
    RAID_INFO *pRaid = nullptr;
    if (VELMRaidInfoGet(szRaidPath, &pRaid) != 1) {
        VLOG_ERR("Failed to get RAID [%s] info", szRaidPath);
        VELMRaidInfoFree(pRaid);
        return -1;
    }
    bool ok = true;
    for (const RAID_DISK *d = pRaid->pDisks; d && ok; d = d->pNext)
        ok = VLIBCSzListPush(ppDisks, d->szDevPath) >= 0;
    VELMRaidInfoFree(pRaid);
    if (!ok)
        return -1;
    // The list now holds the space's disks and the new array's, so the answer covers the space as
    // it will be.
    pBlock->crossEBox = VELMSpaceIsCrossEBox(*ppDisks);
    // One more array counts as one more designed physical volume.
    pBlock->designedPVCount += 1;
    return AppendRaidUUID(pBlock, szRaidPath) ? 0 : -1;
}

// An existing block is kept as read, and FillFromSpace runs only when there is none. The array
// named in the request, if any, is joined in both cases.
int FromSpace(const SPACE_BLOCK_INIT *pReq, VELM_BLOCK *pBlock)
{
    if (!pReq->pSpace) {
        VLOG_ERR("Bad parameters");
        return -1;
    }
    PVLIB_SZLIST pDisks = VLIBCSzListAlloc(128);
    if (!pDisks) {
        VLOG_ERR("Failed to alloc space disks, errno=0x%X", VLIBCErrGet());
        return -1;
    }
    int rc = VELMSpaceDiskEnum(pReq->pSpace, &pDisks);
    if (rc <= 0) {
        VLOG_ERR("Failed to enum space disks, ret=%d", rc);
        VLIBCSzListFree(pDisks);
        return -1;
    }
    // A block that cannot be read is not rebuilt from the record: the description, the
    // reuse identifier and the cache fields it holds would be lost on every disk.
    rc = VELMSpaceBlockGet(pReq->pSpace, pBlock);
    if (rc < 0)
        VLOG_ERR("Failed to read the block of space [%s]", pReq->pSpace->szPath);
    else
        rc = rc == 1 ? 0 : FillFromSpace(pReq->pSpace, pDisks, pBlock);
    // Runs only on a filled block, since JoinArray adds to the count and the UUIDs already there.
    if (rc == 0 && pReq->szRaidPath)
        rc = JoinArray(pReq->szRaidPath, &pDisks, pBlock);
    VLIBCSzListFree(pDisks);
    return rc;
}

// The array paths are optional: without them the block gets no UUIDs and the call still succeeds.
int FromRequest(const SPACE_BLOCK_INIT *pReq, VELM_BLOCK *pBlock)
{
    if (!pReq->pDisks) {
        VLOG_ERR("Bad parameters");
        return -1;
    }
    VELMSpaceBlockReset(pBlock);
    Stamp(pBlock);
    pBlock->spaceType = pReq->spaceType;
    pBlock->cacheState = pReq->cacheState;
    velm::CopyText(pBlock->szCacheReference, sizeof(pBlock->szCacheReference), pReq->szCacheReference);
    velm::CopyText(pBlock->szReference, sizeof(pBlock->szReference), pReq->szReference);
    velm::CopyText(pBlock->szDescription, sizeof(pBlock->szDescription), pReq->szDescription);
    velm::CopyText(pBlock->szReuseSpaceId, sizeof(pBlock->szReuseSpaceId), pReq->szReuseSpaceId);
    pBlock->crossEBox = VELMSpaceIsCrossEBox(pReq->pDisks);
    TakeLVM(pReq, pBlock);
    for (int i = 0; pReq->pRaidPaths && i < pReq->pRaidPaths->nItem; ++i)
        if (!AppendRaidUUID(pBlock, VLIBCSzListGet(pReq->pRaidPaths, i)))
            return -1;
    return 0;
}

// There is no reset here, so the caller must pass a block that is already filled: reference,
// description, cache and LVM fields stay, while magic, version, UUIDs and crossEBox are renewed.
int Refresh(const SPACE_BLOCK_INIT *pReq, VELM_BLOCK *pBlock)
{
    if (!pReq->pRaidUUIDs || !pReq->pDisks) {
        VLOG_ERR("Bad parameters");
        return -1;
    }
    Stamp(pBlock);
    if (!ReplaceUUIDs(pBlock, pReq->pRaidUUIDs))
        return -1;
    pBlock->crossEBox = VELMSpaceIsCrossEBox(pReq->pDisks);
    pBlock->version = VELM_BLOCK_VERSION;
    return 0;
}

// The number after the prefix; false when there is none.
bool NumberAfter(const char *szPath, const char *szPrefix, int *pNumber)
{
    size_t len = strlen(szPrefix);
    if (strncmp(szPath, szPrefix, len) != 0)
        return false;
    const char *p = szPath + len;
    char *end = nullptr;
    // The number ends at the first character that is no digit, so "/dev/vg1000/lv" gives 1000. The
    // range check below makes the cast to int lossless.
    long n = strtol(p, &end, 10);
    if (end == p || n < -1000000 || n > 1000000)
        return false;
    *pNumber = (int)n;
    return true;
}

// "/dev/vgN" and "/dev/mdN" name their volume; numbers that give no volume of 1 or more
// are refused.
int ReferenceOfDevice(const char *szDevPath, char *szRef, size_t cbRef)
{
    // A path with neither prefix leaves szRef untouched and still returns 0.
    int n = 0;
    if (strncmp(szDevPath, "/dev/vg", 7) == 0) {
        int vol = 0;
        if (NumberAfter(szDevPath, "/dev/vg", &n))
            vol = n < 1000 ? n : n - 999;
        if (vol < 1) {
            VLOG_ERR("Bad VG path: [%s]", szDevPath);
            return -1;
        }
        snprintf(szRef, cbRef, "/volume%d", vol);
    } else if (strncmp(szDevPath, "/dev/md", 7) == 0) {
        int vol = 0;
        if (NumberAfter(szDevPath, "/dev/md", &n))
            vol = n <= 100 ? n - 1 : n - 100;
        if (vol < 1) {
            VLOG_ERR("Bad RAID path: [%s]", szDevPath);
            return -1;
        }
        // The X keeps the two ranges apart: md2 is "/volume1" and md101 is "/volumeX1".
        snprintf(szRef, cbRef, n <= 100 ? "/volume%d" : "/volumeX%d", vol);
    }
    return 0;
}

// Rebuilds a block from the device path, UUIDs and disks alone; the type is taken to be a volume.
int FromDevice(const SPACE_BLOCK_INIT *pReq, VELM_BLOCK *pBlock)
{
    if (!pReq->pRaidUUIDs || !pReq->szDevPath || !pReq->pDisks) {
        VLOG_ERR("Bad parameters");
        return -1;
    }
    VELMSpaceBlockReset(pBlock);
    Stamp(pBlock);
    TakeLVM(pReq, pBlock);
    pBlock->spaceType = SPACE_TYPE_VOLUME;
    pBlock->crossEBox = VELMSpaceIsCrossEBox(pReq->pDisks);
    if (ReferenceOfDevice(pReq->szDevPath, pBlock->szReference, sizeof(pBlock->szReference)) != 0)
        return -1;
    return ReplaceUUIDs(pBlock, pReq->pRaidUUIDs) ? 0 : -1;
}

// Needs nothing from the request but the mode, and leaves the block without array UUIDs.
int DefaultVolume(VELM_BLOCK *pBlock)
{
    VELMSpaceBlockReset(pBlock);
    Stamp(pBlock);
    strcpy(pBlock->szReference, "/volume1");
    pBlock->crossEBox = 0;
    pBlock->spaceType = SPACE_TYPE_VOLUME;
    return 0;
}

}  // namespace

// The block must come with its UUID list allocated, as from VELMSpaceBlockAlloc. After -1 it may
// be half filled, as the builders do not undo their work.
int VELMSpaceBlockInit(const SPACE_BLOCK_INIT *pReq, VELM_BLOCK *pBlock)
{
    if (!pReq || !pBlock || !pBlock->pRaidUUIDs) {
        VLOG_ERR("Bad parameters");
        return -1;
    }
    switch (pReq->mode) {
    case SPACE_BLOCK_FROM_SPACE:
        return FromSpace(pReq, pBlock);
    case SPACE_BLOCK_FROM_REQUEST:
        return FromRequest(pReq, pBlock);
    case SPACE_BLOCK_REFRESH:
        return Refresh(pReq, pBlock);
    case SPACE_BLOCK_FROM_DEVICE:
        return FromDevice(pReq, pBlock);
    case SPACE_BLOCK_DEFAULT:
        return DefaultVolume(pBlock);
    default:
        return -1;
    }
}
