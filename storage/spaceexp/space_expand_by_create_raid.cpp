/*
 * Grows a space by a new array: the array is created, made a physical volume and added to the
 * space's volume group. It must be active before LVM is put on it, and the blocks that name it are
 * written once the group holds it. An array that is not active is removed again; a later failure
 * returns -1 and leaves the finished steps in place.
 */
#include <string>

#include "velm/lvm.h"
#include "velm/raid.h"
#include "velm/space_expand.h"
#include "vlib/error.h"
#include "vlib/log.h"
#include "vlib/szlist.h"

/* The whole disk of a partition path: "/dev/sdc5" is on "/dev/sdc". */
static std::string DiskOfPartition(const char *szPart)
{
    std::string disk = szPart;
    // The empty() test keeps back() off an empty string when the path is all digits.
    while (!disk.empty() && disk.back() >= '0' && disk.back() <= '9')
        disk.pop_back();
    return disk;
}

/* An array that is not active right after its creation is taken down again. */
static void RemoveInactive(const char *szMdPath, int active)
{
    VLOG_ERR("Chech RAID [%s] state result is [%d], not active right after creation, stop it. (0x%X)",
             szMdPath, active, VLIBCErrGet());
    // VELMRaidRemove takes an array record, not a path, so the record is read first and freed
    // here.
    RAID_INFO *pInfo = nullptr;
    int got = VELMRaidInfoGet(szMdPath, &pInfo);
    if (got < 0 || !pInfo) {
        VLOG_ERR("Get RAID [%s] info result is [%d], fail to get RAID info. (0x%X)", szMdPath, got, VLIBCErrGet());
        return;
    }
    if (VELMRaidRemove(pInfo) < 0)
        VLOG_ERR("Fail to remove RAID [%s]. (0x%X)", szMdPath, VLIBCErrGet());
    VELMRaidInfoFree(pInfo);
}

/* The space's block, now naming the new array, on the space's disks and the new ones.
 * False on failure: the array then serves the space while its disks do not say so. */
static bool BlocksWrite(SPACE_INFO *pSpace, const char *szMdPath, const VLIB_SZLIST *pDevices)
{
    VELM_BLOCK *pBlock = VELMSpaceBlockAlloc();
    if (!pBlock) {
        VLOG_ERR("Failed to alloc space block");
        return false;
    }
    SPACE_BLOCK_INIT init{};
    init.mode = SPACE_BLOCK_FROM_SPACE;
    init.pSpace = pSpace;
    init.szRaidPath = szMdPath;
    bool written = VELMSpaceBlockInit(&init, pBlock) >= 0 && VELMSpaceBlockSet(pSpace, pBlock) >= 0;
    if (!written)
        VLOG_ERR("Failed to set velm block on space [%s]", pSpace->szPath);
    PVLIB_SZLIST pDisks = VLIBCSzListAlloc(64);
    bool listed = pDisks != nullptr;
    // The first failed push ends the loop, so an incomplete list is not used for writing blocks.
    for (int i = 0; listed && i < pDevices->nItem; i++)
        listed = VLIBCSzListPush(&pDisks, DiskOfPartition(VLIBCSzListGet(pDevices, i)).c_str()) >= 0;
    if (!listed) {
        VLOG_ERR("Failed to alloc list for RAID migrate");
        written = false;
    } else if (VELMSpaceDiskBlockSet(pDisks, pBlock) < 0) {
        VLOG_ERR("Failed to set velm block");
        written = false;
    }
    VLIBCSzListFree(pDisks);
    VELMSpaceBlockFree(pBlock);
    return written;
}

int VELMSpaceExpandByCreateRaid(SPACE_INFO *pSpace, const char *szMdPath, int level, VLIB_SZLIST *pDevices)
{
    if (!pSpace || !pSpace->pRaidList || !pSpace->pRaidList->pInfo || !szMdPath || !pDevices) {
        VLOG_ERR("bad parameters type");
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    const RAID_INFO *pFirst = pSpace->pRaidList->pInfo;
    // The new array takes the metadata version of the space's first array, which is why that
    // record must exist.
    RAID_METADATA_VERSION version = {pFirst->metaMajor, pFirst->metaMinor};
    int count = pDevices->nItem;
    RAID_CREATE_PARAM param = {szMdPath, &version, (RAID_LEVEL_BIT)level, 0, count, 0, pDevices, 1};
    if (VELMRaidCreate(&param) < 0) {
        VLOG_ERR("Failed to create RAID on '%s'. Device count=%d", szMdPath, count);
        return -1;
    }
    int active = VELMRaidCheckActive(szMdPath);
    // An error and a plain "not active" (0) are handled alike.
    if (active <= 0) {
        RemoveInactive(szMdPath, active);
        return -1;
    }
    const char *szVG = pSpace->pVG ? pSpace->pVG->szPath : "";
    if (VELMLvmPVCreate(szMdPath) < 0) {
        VLOG_ERR("Failed to create pv on %s ", szMdPath);
        return -1;
    }
    // Past this test pVG is not null, so szVG names the group that VELMLvmLVExpand works on.
    if (!pSpace->pVG || VELMLvmVGExpand(szVG, szMdPath) < 0) {
        VLOG_ERR("Failed to add %s into %s ", szMdPath, szVG);
        return -1;
    }
    // A failed block write does not stop the growth: the group already holds the array, so the
    // volume is still expanded and the failure is returned at the end.
    bool blocks = BlocksWrite(pSpace, szMdPath, pDevices);
    // A pool only gains room in its group; for other types the volume "lv" is expanded too.
    if (pSpace->spaceType != SPACE_TYPE_POOL && VELMLvmLVExpand(szVG, "lv", 0) < 0) {
        VLOG_ERR("Failed to expand %s/lv", szVG);
        return -1;
    }
    return blocks ? 0 : -1;
}
