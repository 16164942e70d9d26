// Rebuilds the space map from the live system: the active arrays with their super blocks
// (or a made-up description for arrays above 100, which carry none), joined by volume
// group, with the groups' sizes and logical volumes from LVM.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <new>
#include <string>

#include "build_int.hpp"
#include "velm/disk.h"
#include "velm/fs.h"
#include "velm/lvm.h"
#include "velm/space_ops.h"
#include "vlib/error.h"
#include "vlib/filelock.h"
#include "vlib/log.h"
#include "vlib/szhash.h"
#include "vlib/velminfo.h"

namespace {

constexpr unsigned kLockSpace = 0x400000;

struct Dump {
    LVM_VG_SB_LIST *pVGs = nullptr;
    RAID_LIST *pRaids = nullptr;
    VELM_BLOCK *pBlock = nullptr;
    SPACE_INFO *pSpaces = nullptr;
    SPACE_META *pMeta = nullptr;
    int count = 0;
    ~Dump()
    {
        ReleaseSources();
        VELMSpaceInfoListFree(pSpaces);
        VELMSpaceMetaListFree(pMeta);
    }
    void ReleaseSources()
    {
        VELMLvmVGSBListFree(pVGs);
        pVGs = nullptr;
        VELMRaidListFree(pRaids);
        pRaids = nullptr;
        VELMSpaceBlockFree(pBlock);
        pBlock = nullptr;
    }
    void Append(SPACE_INFO *pSpace)
    {
        VELMSpaceInfoPush(&pSpaces, pSpace);
        ++count;
    }
};

// The one volume of a model without RAID: its first data device, when it holds ext3/ext4.
int BasicVolume(Dump &d)
{
    if (VLIBCConfSupportRaid())
        return 0;
    char szDev[64] = {};
    if (VELMDiskFirstDataDevicePathGet(szDev, sizeof(szDev)) != 0) {
        VLOG_ERR("unable to get data partition");
        return -1;
    }
    int ext = VELMDiskIsExist(szDev) == 1 ? VELMFSGetExtType(szDev) : -1;
    if (ext != FS_TYPE_EXT3 && ext != FS_TYPE_EXT4) {
        VLOG(LOG_DEBUG, "%s not exist or velm block not found", szDev);
        return 0;
    }
    SPACE_INFO *pSpace = VELMSpaceInfoAlloc();
    if (!pSpace) {
        VLOG_ERR("Failed to alloc space file obj");
        return -1;
    }
    pSpace->spaceType = SPACE_TYPE_VOLUME;
    strcpy(pSpace->szReference, "/volume1");
    velm::CopyText(pSpace->szPath, sizeof(pSpace->szPath), szDev);
    velm::CopyText(pSpace->szPoolPath, sizeof(pSpace->szPoolPath), szDev);
    if (VELMSpaceInfoPush(&d.pSpaces, pSpace) != 0) {
        VLOG_ERR("Failed to push map object");
        VELMSpaceInfoListFree(pSpace);
        return -1;
    }
    ++d.count;
    return 0;
}

// Arrays above 100 carry no block: the volume they make up, inside a volume group or not.
// 1 made, 0 skips the array, -1 fails the dump: a group search that errs cannot tell
// whether the array carries a pool.
int MadeUpBlock(const Dump &d, const RAID_INFO *pRaid, int md)
{
    VELM_BLOCK *b = d.pBlock;
    b->spaceType = SPACE_TYPE_VOLUME;
    b->hasLVM = 0;
    if (VLIBCSzListPush(&b->pRaidUUIDs, pRaid->szUUID) < 0) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return -1;
    }
    LVM_VG_SB_FILTER filter = {nullptr, pRaid->szPath};
    LVM_VG_SB *pVG = nullptr;
    int rc = VELMLvmVGSBListSearch(d.pVGs, &filter, &pVG);
    if (rc < 0) {
        VLOG_ERR("Failed to search LVM sb of '%s'", pRaid->szPath);
        VLOG_ERR("Failed to get velm block: %s", pRaid->szPath);
        return -1;
    }
    if (rc == 0) {
        snprintf(b->szReference, sizeof(b->szReference), "/volumeX%d", md - 100);
        return 1;
    }
    int vg = 0;
    if (sscanf(pVG->szPath, "/dev/vg%d", &vg) != 1) {
        VLOG_ERR("bad vg path: '%s'", pVG->szPath);
        return 0;
    }
    b->hasLVM = 1;
    velm::CopyText(b->szVGPath, sizeof(b->szVGPath), pVG->szPath);
    velm::CopyText(b->szVGUUID, sizeof(b->szVGUUID), pVG->szUUID);
    b->designedPVCount = pVG->pPVList ? pVG->pPVList->nItem : 0;
    snprintf(b->szReference, sizeof(b->szReference), "/volume%d", vg);
    return 1;
}

// The block of an active array with members: 1, 0 skips the array (it stopped, or its
// members carry no block), -1 fails the dump: a UUID or a block that cannot be read is no
// answer, and an array left out would drop a space in use from the map.
int ArrayBlock(const Dump &d, RAID_INFO *pRaid)
{
    int rc = VELMRaidUUIDGet(pRaid->szPath, pRaid->szUUID, sizeof(pRaid->szUUID));
    if (rc != 1) {
        if (rc < 0)
            VLOG_ERR("Failed to get UUID of '%s' [0x%04X %s:%d]", pRaid->szPath, VLIBCErrGet(), VLIBCErrFileGet(),
                     VLIBCErrLineGet());
        return rc;
    }
    VELMSpaceBlockReset(d.pBlock);
    int md = 0;
    if (sscanf(pRaid->szPath, "/dev/md%d", &md) != 1) {
        VLOG_ERR("Failed to get mdId: %s", pRaid->szPath);
        return 0;
    }
    if (md > 100)
        return MadeUpBlock(d, pRaid, md);
    rc = VELMSpaceRaidBlockGet(pRaid, d.pBlock);
    if (rc != 1) {
        VLOG_ERR("Failed to get VELM-block of '%s', ret=%d", pRaid->szPath, rc);
        VLOG_ERR("Failed to get velm block: %s", pRaid->szPath);
    }
    return rc;
}

// A further array of a volume group that a space of the list already describes: 1 joined,
// 0 not of such a group, -1 when it cannot be joined (the space would lack it).
int JoinedToGroup(Dump &d, const RAID_INFO *pRaid)
{
    SPACE_FILTER filter;
    memset(&filter, 0, sizeof(filter));
    filter.szVGUUID = d.pBlock->szVGUUID;
    SPACE_INFO *pSpace = nullptr;
    if (!d.pBlock->hasLVM || VELMSpaceInfoSearch(d.pSpaces, &filter, &pSpace) != 1)
        return 0;
    // A space taken from the current map (its group not listed) already holds its arrays.
    for (const RAID_LIST *r = pSpace->pRaidList; r; r = r->pNext)
        if (r->pInfo && strcmp(r->pInfo->szPath, pRaid->szPath) == 0)
            return 1;
    RAID_INFO *pCopy = VELMRaidInfoDup(pRaid);
    RAID_LIST *pNode = pCopy ? (RAID_LIST *)calloc(1, sizeof(RAID_LIST)) : nullptr;
    if (!pNode) {
        VLOG_ERR("Failed to push RAID info [%s] into list, errno=%m", pRaid->szPath);
        VELMRaidInfoFree(pCopy);
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return -1;
    }
    // Appended, so that the group's arrays stand in the order of the array list.
    pNode->pInfo = pCopy;
    RAID_LIST **pp = &pSpace->pRaidList;
    while (*pp)
        pp = &(*pp)->pNext;
    if (pp == &pSpace->pRaidList)
        pNode->refCount = 1;
    *pp = pNode;
    return 1;
}

void ReferenceOfBlock(const VELM_BLOCK *b, SPACE_INFO *pSpace)
{
    switch (b->spaceType) {
    case SPACE_TYPE_POOL:
        strcpy(pSpace->szReference, "@storage_pool");
        break;
    case SPACE_TYPE_SSD_CACHE:
        velm::CopyText(pSpace->szReference, sizeof(pSpace->szReference),
                       (std::string("@ssd_cache:") + b->szReference).c_str());
        break;
    case SPACE_TYPE_UNUSED:
        strcpy(pSpace->szReference, "@unused");
        break;
    default:
        velm::CopyText(pSpace->szReference, sizeof(pSpace->szReference), b->szReference);
        break;
    }
}

bool GroupOfBlock(const VELM_BLOCK *b, const LVM_VG_SB *pFound, SPACE_INFO *pSpace)
{
    LVM_VG_INFO *pVG = VELMLvmVGInfoAlloc();
    if (!pVG) {
        VLOG_ERR("Failed to alloc LVM VG info, errno=%m");
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return false;
    }
    velm::CopyText(pVG->szPath, sizeof(pVG->szPath), b->szVGPath);
    if (strncmp(b->szVGPath, "/dev/", 5) == 0)
        velm::CopyText(pVG->szName, sizeof(pVG->szName), b->szVGPath + 5);
    velm::CopyText(pVG->szUUID, sizeof(pVG->szUUID), b->szVGUUID);
    pVG->designedPVCount = b->designedPVCount;
    pVG->status = LVM_VG_STATUS_CRASHED;
    pSpace->pVG = pVG;
    if (!pFound)
        return true;
    pVG->ullTotalSize = pFound->ullSize;
    pVG->ullFreeSize = pFound->ullFree;
    pVG->ullExtentSize = pFound->ullExtentSize;
    pVG->status = LVM_VG_STATUS_NORMAL;
    if (pFound->pLVList && !(pVG->pLVList = VELMLvmLVInfoListDup(pFound->pLVList))) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return false;
    }
    // What each logical volume carries, by its name. Only one of a name this system does not
    // give (0x2000) is left unlisted: a LUN whose target cannot be read would drop out.
    for (LVM_LV_INFO *lv = pVG->pLVList; lv; lv = lv->pNext) {
        SPACE_POOL_LV_PARSE_REQ req = {b, lv->szName, pFound->szPath};
        int kind = 0;
        if (VELMSpacePoolLvNameParse(&req, lv->szReference, sizeof(lv->szReference), &kind) == 0)
            lv->kind = kind;
        else if (VLIBCErrGet() != VLIB_ERR_NOT_FOUND)
            return false;
    }
    return true;
}

void PathOfSpace(const VELM_BLOCK *b, const RAID_INFO *pRaid, SPACE_INFO *pSpace)
{
    if (!b->hasLVM) {
        velm::CopyText(pSpace->szPath, sizeof(pSpace->szPath), pRaid->szPath);
    } else if (b->spaceType == SPACE_TYPE_POOL) {
        velm::CopyText(pSpace->szPath, sizeof(pSpace->szPath), b->szVGPath);
    } else if (b->spaceType == SPACE_TYPE_VOLUME || b->spaceType == SPACE_TYPE_ISCSI ||
               b->spaceType == SPACE_TYPE_SSD_CACHE || b->spaceType == SPACE_TYPE_UNUSED) {
        velm::CopyText(pSpace->szPath, sizeof(pSpace->szPath), (std::string(b->szVGPath) + "/lv").c_str());
    } else {
        VLOG_ERR("unknown space type: %d", b->spaceType);
    }
    velm::CopyText(pSpace->szPoolPath, sizeof(pSpace->szPoolPath), pSpace->szPath);
}

// The space an array makes; null fails the dump, which would otherwise leave it out.
SPACE_INFO *NewSpace(const Dump &d, const RAID_INFO *pRaid, const LVM_VG_SB *pFound)
{
    SPACE_INFO *pSpace = VELMSpaceInfoAlloc();
    if (!pSpace) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return nullptr;
    }
    RAID_INFO *pCopy = VELMRaidInfoDup(pRaid);
    if (!pCopy || VELMRaidListPush(&pSpace->pRaidList, pCopy) != 0) {
        VLOG_ERR("failed to dup RAID");
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        VELMRaidInfoFree(pCopy);
        VELMSpaceInfoListFree(pSpace);
        return nullptr;
    }
    const VELM_BLOCK *b = d.pBlock;
    pSpace->spaceType = b->spaceType;
    ReferenceOfBlock(b, pSpace);
    if (b->hasLVM && !GroupOfBlock(b, pFound, pSpace)) {
        VELMSpaceInfoListFree(pSpace);
        return nullptr;
    }
    PathOfSpace(b, pRaid, pSpace);
    return pSpace;
}

// Whether LVM lists the pool's metadata store among the volumes of its group. A pool whose
// group is not listed, or that has no store, has none to read.
bool StoreListed(const LVM_VG_SB *pFound)
{
    for (const LVM_LV_INFO *lv = pFound ? pFound->pLVList : nullptr; lv; lv = lv->pNext)
        if (strcmp(lv->szName, POOL_META_AREA) == 0)
            return true;
    return false;
}

// The records of the volumes of a pool kept in its metadata store; false when a store that
// LVM lists cannot be read. Without one listed, the volumes keep no record until it is back.
bool PoolVolumeMeta(Dump &d, const SPACE_INFO *pSpace, bool storeListed)
{
    PVLIB_SZHASH pHash = VLIBCSzHashAlloc(1024);
    if (!pHash) {
        VLOG_ERR("failed to alloc hash");
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return false;
    }
    bool ok = false;
    PVLIB_SZLIST pKeys = nullptr;
    if (VELMSpacePoolMetaEnum(pSpace->szPath, &pHash) < 0) {
        VLOG_ERR("failed to enum pool meta of '%s'", pSpace->szPath);
        ok = !storeListed;
    } else if (!(pKeys = VLIBCSzListAlloc(1024))) {
        VLOG_ERR("failed to alloc list");
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
    } else if (VLIBCSzHashEnumKey(pHash, &pKeys) < 0) {
        VLOG_ERR("failed to enum key of hash");
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
    } else {
        ok = true;
        for (int i = 0; ok && i < pKeys->nItem; ++i) {
            const char *key = VLIBCSzListGet(pKeys, i);
            if (strncmp(key, "volume_", 7) != 0)
                continue;
            SPACE_META *pRec = VELMSpaceMetaAlloc();
            if (!pRec) {
                VLOG_ERR("failed to alloc space meta, errno=%m");
                VLIB_ERR(VLIB_ERR_NO_MEMORY);
                ok = false;
                break;
            }
            velm::CopyText(pRec->name, sizeof(pRec->name), (std::string(pSpace->szPath) + "/" + key).c_str());
            velm::CopyText(pRec->desc, sizeof(pRec->desc), VLIBCSzHashGetValue(pHash, key));
            VELMSpaceMetaPush(&d.pMeta, pRec);
        }
    }
    VLIBCSzListFree(pKeys);
    VLIBCSzHashFree(pHash);
    return ok;
}

// The space's own record, from its block.
bool BlockMeta(Dump &d, const SPACE_INFO *pSpace)
{
    if (SpaceMetaFromBlock(pSpace, d.pBlock, &d.pMeta) == 0)
        return true;
    VLIB_ERR(VLIB_ERR_NO_MEMORY);
    return false;
}

// The meta records of a space; false when one cannot be made or read.
bool SpaceMeta(Dump &d, const SPACE_INFO *pSpace, bool storeListed)
{
    switch (pSpace->spaceType) {
    case SPACE_TYPE_POOL:
        return PoolVolumeMeta(d, pSpace, storeListed) && BlockMeta(d, pSpace);
    case SPACE_TYPE_VOLUME:
    case SPACE_TYPE_ISCSI:
    case SPACE_TYPE_UNUSED:
        return BlockMeta(d, pSpace);
    default:
        return true;
    }
}

// An array without members stays in the map as the current map has it; false when the
// current map cannot be read.
bool MemberlessArray(Dump &d, const RAID_INFO *pRaid)
{
    SPACE_INFO *pSpace = nullptr;
    int rc = SpaceMapExistingGet(pRaid, d.pSpaces, &pSpace);
    if (rc != 1)
        return rc == 0;
    // Its record in the meta status file goes with it; only a space without one (0x2200)
    // has none to keep.
    SPACE_META *pFound = nullptr;
    bool ok = true;
    if (VELMSpaceMetaGet(pSpace->szPath, &pFound) != 0) {
        ok = VLIBCErrGet() == VLIB_ERR_SECTION_EMPTY;
        if (!ok)
            VLOG_ERR("failed to read the meta of '%s' [0x%04X %s:%d]", pSpace->szPath, VLIBCErrGet(),
                     VLIBCErrFileGet(), VLIBCErrLineGet());
    } else if (pFound) {
        SPACE_META *pRec = VELMSpaceMetaAlloc();
        if (pRec) {
            *pRec = *pFound;
            pRec->next = nullptr;
            velm::CopyText(pRec->name, sizeof(pRec->name), pSpace->szPath);
            VELMSpaceMetaPush(&d.pMeta, pRec);
        } else {
            VLOG_ERR("failed to alloc space meta, errno=%m");
            VLIB_ERR(VLIB_ERR_NO_MEMORY);
            ok = false;
        }
    }
    VELMSpaceMetaListFree(pFound);
    d.Append(pSpace);
    return ok;
}

// The space of an array whose group LVM does not list, from the current map; false when
// the map cannot be read.
bool GroupFromMap(Dump &d, const RAID_INFO *pRaid, LVM_VG_SB **ppFound, SPACE_INFO **ppSpace)
{
    LVM_VG_SB_FILTER filter = {d.pBlock->szVGUUID, nullptr};
    int rc = VELMLvmVGSBListSearch(d.pVGs, &filter, ppFound);
    if (rc < 0)
        return false;
    if (rc == 1)
        return true;
    rc = SpaceMapExistingGet(pRaid, d.pSpaces, ppSpace);
    if (rc != 1)
        *ppSpace = nullptr;
    return rc >= 0;
}

// false when a look-up erred: the map would then leave out a space in use.
bool OneArray(Dump &d, RAID_INFO *pRaid)
{
    if (!pRaid->pDisks)
        return MemberlessArray(d, pRaid);
    int rc = ArrayBlock(d, pRaid);
    if (rc <= 0)
        return rc == 0;
    rc = JoinedToGroup(d, pRaid);
    if (rc != 0)
        return rc > 0;
    LVM_VG_SB *pFound = nullptr;
    SPACE_INFO *pSpace = nullptr;
    if (d.pBlock->hasLVM && !GroupFromMap(d, pRaid, &pFound, &pSpace))
        return false;
    if (!pSpace && !(pSpace = NewSpace(d, pRaid, pFound)))
        return false;
    d.Append(pSpace);
    return SpaceMeta(d, pSpace, StoreListed(pFound));
}

int Discover(Dump &d)
{
    if (BasicVolume(d) != 0)
        return -1;
    if (VELMLvmVGSBEnum(&d.pVGs) < 0) {
        VLOG_ERR("Failed to enum LVM VG list");
        return -1;
    }
    int arrays = VELMRaidInfoEnum(&d.pRaids);
    if (arrays < 0) {
        VLOG_ERR("Failed to enum RAID list [0x%04X %s:%d]", VLIBCErrGet(), VLIBCErrFileGet(), VLIBCErrLineGet());
        return -1;
    }
    if (arrays == 0)
        return 0;
    if (!(d.pBlock = VELMSpaceBlockAlloc())) {
        VLOG_ERR("Failed to alloc space block");
        return -1;
    }
    for (RAID_LIST *n = d.pRaids; n; n = n->pNext) {
        RAID_INFO *pRaid = n->pInfo;
        if (!pRaid || strcmp(pRaid->szPath, "/dev/md0") == 0 || strcmp(pRaid->szPath, "/dev/md1") == 0)
            continue;
        if (!OneArray(d, pRaid)) {
            VLOG_ERR("Failed to build the space of '%s'", pRaid->szPath);
            return -1;
        }
    }
    return 0;
}

int WriteLocked(Dump &d)
{
    if (VELMSpaceTmpFolderCreate() != 0) {
        VLOG_ERR("Failed to create '/tmp/space'");
        return -1;
    }
    if (velm::SpaceMapFileWrite(d.pSpaces) != 0)
        return -1;
    bool history = velm::SpaceMapHistoryWrite(d.pSpaces) == 0;
    velm::SpaceMapHistoryPrune();
    if (!history)
        return -1;
    if (VELMSpaceMetaDump2File(d.pMeta) != 0)
        VLOG_ERR("Failed to dump space meta data");
    return d.count;
}

int DumpMap()
{
    Dump d;
    int rc = Discover(d);
    d.ReleaseSources();
    if (rc != 0)
        return -1;
    if (VLIBCFileLock(kLockSpace | VLIB_FILE_LOCK_EX | VLIB_FILE_LOCK_NB, 50) != 0) {
        VLIB_ERR(VLIB_ERR_LOCK_BUSY);
        VLOG_ERR("Cannot lock for volume/iSCSI description file. errno=[%X]", VLIBCErrGet());
        return -1;
    }
    rc = WriteLocked(d);
    if (VLIBCFileUnlock(kLockSpace) != 0)
        VLOG_ERR("Failed to unlock for volume/iSCSI description file. errno=[%X]", VLIBCErrGet());
    return rc;
}

}  // namespace

int VELMSpaceMapFileDump(void)
{
    try {
        return DumpMap();
    } catch (const std::bad_alloc &) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return -1;
    }
}
