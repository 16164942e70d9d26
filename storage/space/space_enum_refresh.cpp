// The refreshed copy of a space read from the space map.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "raid/raid_int.hpp"
#include "velm/disk.h"
#include "velm/extdisk.h"
#include "velm/lvm.h"
#include "velm/raid.h"
#include "velm/space.h"
#include "vlib/error.h"
#include "vlib/log.h"
#include "vlib/szlist.h"
#include "space_enum_int.hpp"

namespace {

// The fresh records of the space's arrays that still run. An array that cannot be read is
// not left out as if it had stopped: its disks would count as free. false on such an error.
bool ActiveArrays(const RAID_LIST *pSrc, RAID_LIST **ppList)
{
    for (const RAID_LIST *p = pSrc; p; p = p->pNext) {
        RAID_INFO *pInfo = nullptr;
        // An entry without a record counts as 0 and is skipped below. So is an array whose error
        // RaidReadVanished recognises, as it stopped between the listing and this read.
        int rc = p->pInfo ? VELMRaidInfoGet(p->pInfo->szPath, &pInfo) : 0;
        if (rc < 0 && !velm::RaidReadVanished(VLIBCErrGet())) {
            VLOG_ERR("Failed to get RAID information %s, errno=0X%X", p->pInfo->szPath, VLIBCErrGet());
            return false;
        }
        if (rc != 1 || !pInfo)
            continue;
        // The UUID comes from the source space and replaces whatever the fresh read filled in.
        snprintf(pInfo->szUUID, sizeof(pInfo->szUUID), "%s", p->pInfo->szUUID);
        if (VELMRaidListPush(ppList, pInfo) < 0) {
            VELMRaidInfoFree(pInfo);
            VLIB_ERR(VLIB_ERR_NO_MEMORY);
            return false;
        }
    }
    return true;
}

// A copy of the group, or null (0x0200): one without its volumes or PVs would hide them.
LVM_VG_INFO *GroupCopy(const LVM_VG_INFO *pSrc)
{
    LVM_VG_INFO *pVG = VELMLvmVGInfoAlloc();
    if (!pVG) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return nullptr;
    }
    // The assignment below overwrites every field, so the new group's own reference count and PV
    // list are saved first and put back after it. Otherwise both groups would hold the same PV
    // list and freeing one would break the other.
    int refCount = pVG->refCount;
    PVLIB_SZLIST pvs = pVG->pPVList;
    *pVG = *pSrc;
    pVG->refCount = refCount;
    pVG->pPVList = pvs;
    pVG->pLVList = VELMLvmLVInfoListDup(pSrc->pLVList);
    // A null copy is a failure only when the source had volumes to copy.
    bool ok = !pSrc->pLVList || pVG->pLVList;
    for (int i = 0; ok && pSrc->pPVList && i < pSrc->pPVList->nItem; ++i)
        ok = VLIBCSzListPush(&pVG->pPVList, VLIBCSzListGet(pSrc->pPVList, i)) >= 0;
    if (!ok) {
        VELMLvmVGInfoFree(pVG);
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return nullptr;
    }
    for (LVM_LV_INFO *lv = pVG->pLVList; lv; lv = lv->pNext) {
        uint64_t size = 0;
        // A volume whose device cannot be read keeps the size recorded in the source.
        if (VELMSpaceDeviceSizeGet(lv->szMapperPath, &size) >= 0)
            lv->ullSize = size;
    }
    return pVG;
}

// The volume group's total is preferred. Without a group the device is measured, and if that fails
// the size copied from the source stays; a pool without a group gets 0.
void SizeSet(SPACE_INFO *p)
{
    switch (p->spaceType) {
    case SPACE_TYPE_VOLUME:
    case SPACE_TYPE_ISCSI:
    case SPACE_TYPE_SSD_CACHE:
    case SPACE_TYPE_UNUSED:
        if (p->pVG) {
            p->ullSize = p->pVG->ullTotalSize;
        } else {
            uint64_t size = 0;
            if (VELMSpaceDeviceSizeGet(p->szPath, &size) >= 0)
                p->ullSize = size;
        }
        break;
    case SPACE_TYPE_POOL:
        p->ullSize = p->pVG ? p->pVG->ullTotalSize : 0;
        break;
    default:
        VLOG_ERR("bad space type: %d", p->spaceType);
    }
}

// One member on the given partition is enough. Paths that do not parse are passed over.
bool HasMemberOnPartition(const SPACE_INFO *p, int part)
{
    for (const RAID_LIST *l = p->pRaidList; l; l = l->pNext)
        for (const RAID_DISK *d = l->pInfo ? l->pInfo->pDisks : nullptr; d; d = d->pNext) {
            DISK_PATH_INFO info;
            if (VELMDiskPathParse(d->szDevPath, &info) == 0 && info.partNum == part)
                return true;
        }
    return false;
}

int ArrayCount(const SPACE_INFO *p)
{
    int n = 0;
    for (const RAID_LIST *l = p->pRaidList; l; l = l->pNext)
        ++n;
    return n;
}

// Decides first by array number, then by the prefix of the space path, then by the partition its
// members sit on. It reads the refreshed arrays and group, so both must be in place before it
// runs.
void DeviceTypeSet(SPACE_INFO *p)
{
    bool above = false;
    bool upTo = false;
    for (const RAID_LIST *l = p->pRaidList; l; l = l->pNext) {
        int n = -1;
        // The conditional picks which flag to set. md100 still counts as the lower range, so md2
        // with md101 sets both flags and makes the space mixed.
        if (l->pInfo && sscanf(l->pInfo->szPath, "/dev/md%d", &n) == 1)
            (n > 100 ? above : upTo) = true;
    }
    if (above) {
        p->devType = upTo ? SPACE_DEV_MD_MIXED : SPACE_DEV_MD_ABOVE100;
        // Leaves before the reset below, so these spaces keep the redundancy copied from the
        // source.
        return;
    }
    p->raidRedundancy = 0;
    const RAID_INFO *first = p->pRaidList ? p->pRaidList->pInfo : nullptr;
    if (strncmp(p->szPath, "/dev/md", 7) == 0) {
        p->devType = SPACE_DEV_MD;
    } else if (strncmp(p->szPath, "/dev/vg", 7) == 0) {
        // The level of the first array speaks for the whole space: RAID 6 gives 2, RAID 1 and RAID
        // 5 give 1.
        if (first && first->pDisks && HasMemberOnPartition(p, 5)) {
            p->devType = SPACE_DEV_VG_PART5;
            if (first->level == RAID_LEVEL_6)
                p->raidRedundancy = 2;
            else if (first->level == RAID_LEVEL_1 || first->level == RAID_LEVEL_5)
                p->raidRedundancy = 1;
            else {
                VLOG_ERR("unknown RAID level: %d", (int)first->level);
                p->raidRedundancy = 1;
            }
        } else if (p->pVG && ArrayCount(p) > 1 && HasMemberOnPartition(p, 3)) {
            p->devType = SPACE_DEV_VG_PART3;
        } else {
            p->devType = SPACE_DEV_MD;
        }
    } else {
        DISK_PORT_TYPE port = VELMExternalDiskPortCheck(p->szPath);
        p->devType = port != DISK_PORT_TYPE_UNKNOWN && port != DISK_PORT_TYPE_VELMBOOT ? SPACE_DEV_DISK : SPACE_DEV_MD;
    }
}

// An array of one disk counts here whatever its level, since it has no second copy to rebuild
// from.
bool WithoutRedundancy(const RAID_INFO *r)
{
    return r->level == RAID_LEVEL_0 || r->level == RAID_LEVEL_LINEAR || r->raidDisks == 1;
}

// Sums progress over the arrays: one running at 30 of 100 and one pending with 200 give 30 of 300.
// A crashed array sets its flag but adds no progress and is not tested for being degraded.
void StatusSet(SPACE_INFO *p)
{
    uint64_t done = 0;
    uint64_t total = 0;
    p->status.flags = 0;
    for (const RAID_LIST *l = p->pRaidList; l; l = l->pNext) {
        const RAID_INFO *r = l->pInfo;
        if (!r)
            continue;
        if (r->status == RAID_STATUS_CRASHED) {
            p->status.flags |= SPACE_STATUS_CRASHED;
            continue;
        }
        if (r->rebuild.state == RAID_REBUILD_RUNNING) {
            done += r->rebuild.ullDone;
            total += r->rebuild.ullTotal;
        } else if (r->rebuild.state == RAID_REBUILD_PENDING) {
            total += r->rebuild.ullTotal;
        } else if (r->rebuild.state == RAID_REBUILD_IDLE && WithoutRedundancy(r)) {
            // Such an array has no rebuild to report, so its progress is taken from a dd run on
            // it, if there is one.
            uint64_t d = 0;
            uint64_t t = 0;
            if (VELMDiskDdStatusGet(r->szPath, &d, &t) >= 0) {
                done += d;
                total += t;
            }
        }
        if (r->status == RAID_STATUS_DEGRADED)
            p->status.flags |= SPACE_STATUS_DEGRADED;
    }
    const RAID_INFO *first = p->pRaidList ? p->pRaidList->pInfo : nullptr;
    // Any nonzero total makes the space syncing, even if the work is on a later array, but the
    // kind of progress is chosen from the first one.
    if (total != 0 && first) {
        p->status.activity = SPACE_ACTIVITY_SYNCING;
        p->status.progressKind = WithoutRedundancy(first)        ? 14
                                 : first->level == RAID_LEVEL_1 ? 12
                                 : (first->level == RAID_LEVEL_5 || first->level == RAID_LEVEL_6 ||
                                    first->level == RAID_LEVEL_10)
                                     ? 13
                                     : -1;
    } else {
        p->status.activity = SPACE_ACTIVITY_IDLE;
        p->status.progressKind = -1;
    }
    if (p->pVG && p->pVG->status != LVM_VG_STATUS_NORMAL)
        p->status.flags |= SPACE_STATUS_VG_BAD;
    p->status.ullDone = done;
    p->status.ullTotal = total;
}

// Needs the device type set by DeviceTypeSet. If the list cannot be allocated or the lookup fails,
// the container type copied from the source stays.
void ContainerSet(SPACE_INFO *p)
{
    if (p->devType == SPACE_DEV_DISK) {
        p->containerType = SPACE_CONTAINER_INTERNAL;
        return;
    }
    PVLIB_SZLIST disks = VLIBCSzListAlloc(512);
    if (!disks) {
        VLOG_ERR("Failed to alloc disk list");
        return;
    }
    for (const RAID_LIST *l = p->pRaidList; l; l = l->pNext)
        for (const RAID_DISK *d = l->pInfo ? l->pInfo->pDisks : nullptr; d; d = d->pNext)
            VLIBCSzListPush(&disks, d->szDevPath);
    SPACE_DISK_CONTAINER c{};
    if (VELMSpaceDiskListContainerType(disks, &c) == 0)
        p->containerType = c.type;
    else
        VLOG(LOG_DEBUG, "Failed to alloc disk list");
    VLIBCSzListFree(disks);
}

}  // namespace

SPACE_INFO *velm::SpaceInfoRefreshDup(const SPACE_INFO *pSrc, bool shallow)
{
    SPACE_INFO *p = VELMSpaceInfoAlloc();
    if (!p) {
        VLOG_ERR("Failed to alloc for space '%s'(reference path: '%s'). errno=%m", pSrc->szPath, pSrc->szReference);
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return nullptr;
    }
    *p = *pSrc;
    // The assignment above copied pointers that belong to the source. They are cleared before
    // anything can fail, or freeing the copy would free the source's arrays, group and following
    // spaces as well.
    p->pNext = nullptr;
    p->pVG = nullptr;
    p->pRaidList = nullptr;
    if (!shallow) {
        // A source without a group is fine; only a group that could not be copied fails the call.
        // Whatever was already attached to the copy goes with it.
        if (!ActiveArrays(pSrc->pRaidList, &p->pRaidList) || (pSrc->pVG && !(p->pVG = GroupCopy(pSrc->pVG)))) {
            VELMSpaceInfoListFree(p);
            return nullptr;
        }
        // The order matters: sizes and types need the arrays and group attached above, and
        // ContainerSet reads the device type.
        SizeSet(p);
        DeviceTypeSet(p);
        StatusSet(p);
        ContainerSet(p);
    }
    // The marker stands for the pool's own path and is replaced in shallow copies too.
    if (strcmp(p->szReference, "@storage_pool") == 0)
        snprintf(p->szReference, sizeof(p->szReference), "%s", p->szPoolPath);
    p->szSnapOriginPath[0] = '\0';
    return p;
}
