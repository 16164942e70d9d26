#include <string.h>

#include "velm/disk.h"
#include "velm/lvm.h"
#include "velm/raid.h"
#include "velm/space_delete.h"
#include "velm/space_meta.h"
#include "velm/space_ops.h"
#include "velm/vspace_op.h"
#include "vlib/error.h"
#include "vlib/ha.h"
#include "vlib/log.h"

namespace {

int LayersDelete(SPACE_INFO *pSpace)
{
    if (VELMVSpaceDeleteAll(pSpace, nullptr, 0) < 0) {
        VLOG_ERR("failed to delete virtual space on %s. [0x%04X %s:%d]", pSpace->szPath, VLIBCErrGet(),
                 VLIBCErrFileGet(), VLIBCErrLineGet());
        return -1;
    }
    return 0;
}

// The layers of every volume the pool's group carries.
int PoolLayersDelete(const SPACE_INFO *pPool)
{
    if (!pPool->pVG) {
        VLOG_ERR("space %s has no VG", pPool->szPath);
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    for (const LVM_LV_INFO *lv = pPool->pVG->pLVList; lv; lv = lv->pNext) {
        // A volume whose space cannot be read may carry layers: the group is not taken
        // from under them.
        SPACE_INFO *pList = nullptr;
        int found = VELMSpaceInfoGet(lv->szPath, &pList);
        if (found < 0)
            VLOG_ERR("Failed to get space info: space path='%s'", lv->szPath);
        int ret = found < 0 ? -1 : found > 0 && pList ? LayersDelete(pList) : 0;
        VELMSpaceInfoListFree(pList);
        if (ret < 0)
            return -1;
    }
    return 0;
}

int StepLayers(SPACE_INFO *pSpace)
{
    switch (pSpace->spaceType) {
    case SPACE_TYPE_VOLUME:
    case SPACE_TYPE_ISCSI:
    case SPACE_TYPE_UNUSED:
        return LayersDelete(pSpace);
    case SPACE_TYPE_POOL:
        return PoolLayersDelete(pSpace);
    case SPACE_TYPE_SSD_CACHE:
        return 0;
    default:
        VLOG_ERR("unknown space type : %d of space %s", pSpace->spaceType, pSpace->szPath);
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
}

void StepMirror(const SPACE_INFO *pSpace)
{
    if (pSpace->spaceType != SPACE_TYPE_POOL && pSpace->spaceType != SPACE_TYPE_UNUSED)
        return;
    if (VELMHAIsRunning() == 1 && VELMHADlSpaceDelete(pSpace->szPath) != 0)
        VLOG_ERR("failed to delete drbd %s", pSpace->szPath);
}

bool IsMember(const RAID_INFO *pRaid, const char *szDevPath)
{
    for (const RAID_DISK *d = pRaid->pDisks; d; d = d->pNext)
        if (strcmp(d->szDevPath, szDevPath) == 0)
            return true;
    return false;
}

// Whether every physical volume of the group lies on a former member of the array.
bool GroupOnMembersOnly(const RAID_INFO *pRaid, const LVM_PV_SB_LIST *pList, const char *szVGPath)
{
    for (const LVM_PV_SB_LIST *p = pList; p; p = p->pNext)
        if (strcmp(p->pPV->szVGPath, szVGPath) == 0 && !IsMember(pRaid, p->pPV->szPVPath))
            return false;
    return true;
}

// Groups and volumes the tools find directly on the array's former members (a RAID 1
// member shows its data once the array is gone). Only these: a disk that was never part
// of the space, a USB or eSATA disk with a group of its own, is not touched, nor is a group
// that spans such a disk too (its volumes there would go with it).
void MemberLvmRemove(const RAID_INFO *pRaid)
{
    LVM_PV_SB_LIST *pList = nullptr;
    if (VELMLvmPVScan() != 0 || VELMLvmPVSBEnum(&pList) < 0) {
        VLOG_ERR("failed to list the physical volumes left on the members of %s", pRaid->szPath);
        return;
    }
    for (const LVM_PV_SB_LIST *p = pList; p; p = p->pNext) {
        if (!IsMember(pRaid, p->pPV->szPVPath))
            continue;
        bool grouped = strncmp(p->pPV->szVGPath, "/dev/vg", 7) == 0;
        if (grouped && !GroupOnMembersOnly(pRaid, pList, p->pPV->szVGPath)) {
            VLOG_ERR("the group %s on %s spans other disks: it stays", p->pPV->szVGPath, p->pPV->szPVPath);
            continue;
        }
        // A group that stays keeps its physical volume.
        if (grouped && VELMLvmRemove(p->pPV->szVGPath, nullptr) != 0)
            VLOG_ERR("failed to remove the group %s on %s", p->pPV->szVGPath, p->pPV->szPVPath);
        else if (VELMLvmPVRemove(p->pPV->szPVPath) != 0)
            VLOG_ERR("failed to remove the physical volume %s", p->pPV->szPVPath);
    }
    VELMLvmPVSBListFree(pList);
}

// The array goes only once what stands on it is gone: LVM left on it, a copy onto it.
int ArrayRemove(const RAID_INFO *pRaid)
{
    if (VELMLvmRmLVPath(pRaid->szPath) != 0) {
        VLOG_ERR("failed to remove the volumes on %s (0x%X)", pRaid->szPath, VLIBCErrGet());
        return -1;
    }
    if (VELMDiskDdCancel(pRaid->szPath) != 0) {
        VLOG_ERR("failed to stop the copy onto %s", pRaid->szPath);
        VLIB_ERR(VLIB_ERR_CHILD);
        return -1;
    }
    if (VELMRaidRemove(pRaid) != 0) {
        VLOG_ERR("failed to remove %s (0x%X)", pRaid->szPath, VLIBCErrGet());
        return -1;
    }
    if (VELMRaidRemoveDataScrubbing(pRaid->szPath) != 0)
        VLOG_ERR("failed to remove data scrubbing tmp file %s", pRaid->szPath);
    MemberLvmRemove(pRaid);
    return 0;
}

// Whether the group is still there: 1 when a physical volume the tools list belongs to it,
// 0 when none does (a delete cut short after the group went, its array not stopped), -1 when
// they cannot be listed.
int GroupPresent(const char *szVGPath)
{
    LVM_PV_SB_LIST *pList = nullptr;
    if (VELMLvmPVSBEnum(&pList) < 0) {
        VLOG_ERR("failed to list the physical volumes of %s", szVGPath);
        return -1;
    }
    int present = 0;
    for (const LVM_PV_SB_LIST *p = pList; p && !present; p = p->pNext)
        present = strcmp(p->pPV->szVGPath, szVGPath) == 0;
    VELMLvmPVSBListFree(pList);
    return present;
}

// A whole array or pool: its group (unless a first try removed it already), then every
// array, then the super blocks.
int WholeRemove(const SPACE_INFO *pSpace)
{
    int present = pSpace->pVG ? GroupPresent(pSpace->pVG->szPath) : 0;
    if (present < 0)
        return -1;
    if (present && VELMLvmRemove(pSpace->pVG->szPath, pSpace->pVG->pPVList) != 0) {
        VLOG_ERR("failed to remove lvm on %s (0x%X)", pSpace->pVG->szPath, VLIBCErrGet());
        return -1;
    }
    for (const RAID_LIST *n = pSpace->pRaidList; n; n = n->pNext)
        if (n->pInfo && ArrayRemove(n->pInfo) < 0)
            return -1;
    if (VELMSpaceBlockRemove(pSpace) != 0)
        VLOG_ERR("failed to remove velm block on space '%s'", pSpace->szPath);
    return 0;
}

// A volume or LUN inside a pool: its logical volume and its cache keys. -1 with the volume
// still there, 1 when it went but its cache keys stay.
int VolumeRemove(SPACE_INFO *pSpace)
{
    if (VELMSpacePoolLvDelete(pSpace->szPoolPath, pSpace->szPath) != 0)
        return -1;
    if (VELMSpaceCacheInfoDelete(pSpace) != 0) {
        VLOG_ERR("Fail to delete cache info of space [%s]", pSpace->szPath);
        return 1;
    }
    return 0;
}

int SpaceDeleteOne(SPACE_INFO *pSpace)
{
    if (!pSpace) {
        VLOG_ERR("Bad parameters");
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    if (StepLayers(pSpace) < 0)
        return -1;
    StepMirror(pSpace);
    bool inPool = strcmp(pSpace->szPath, pSpace->szPoolPath) != 0;
    int removed = inPool ? VolumeRemove(pSpace) : WholeRemove(pSpace);
    if (removed < 0)
        return -1;
    // The map follows what exists, also when the cache keys of a volume gone stayed (the
    // failure is still reported, with its error record). Nothing done above is undone when
    // the map cannot follow; the next enumeration refreshes from the live arrays.
    int code = VLIBCErrGet();
    const char *szFile = VLIBCErrFileGet();
    int line = VLIBCErrLineGet();
    if (VELMSpaceMapFileDump() < 0)
        VLOG_ERR("failed to re-dump files of space");
    if (removed == 0)
        return 0;
    VLIBCErrSetEx(code, szFile, line);
    return -1;
}

}  // namespace

int VELMSpaceDelete(const char *szPath)
{
    if (!szPath) {
        VLOG_ERR("Bad parameters");
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    SPACE_INFO *pList = nullptr;
    int found = VELMSpaceInfoGet(szPath, &pList);
    if (found < 0) {
        VLOG_ERR("Failed to get space info: space path='%s'", szPath);
        VELMSpaceInfoListFree(pList);
        return -1;
    }
    int ret = pList ? SpaceDeleteOne(pList) : 0;
    VELMSpaceInfoListFree(pList);
    return ret;
}
