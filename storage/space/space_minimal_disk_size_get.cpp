// The bytes a new or replacing member of a space needs.
#include <stdio.h>
#include <string.h>

#include <new>
#include <string>

#include "velm/disk.h"
#include "velm/partition.h"
#include "velm/space_ops.h"
#include "vlib/error.h"
#include "vlib/log.h"

namespace {

constexpr uint64_t kMdReserve = 65536;

// Uses the first array alone: its component size, the RAID reserve and 256 more bytes. A space
// with no array information is a parameter error.
int SsdCache(const SPACE_INFO *s, uint64_t *pBytes)
{
    const RAID_INFO *first = s->pRaidList ? s->pRaidList->pInfo : nullptr;
    if (!first) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    *pBytes = first->ullComponentSize + VELMRaidReservedSizeGet() + 256;
    return 0;
}

// The smallest need over the arrays (or the one asked for): component size, the md
// reserve and, on disks that also carry the system, the system area.
int Arrays(const SPACE_MINIMAL_SIZE_REQ *pReq, uint64_t *pBytes)
{
    // Zero stands for no candidate yet; if no array qualifies it is also the result, returned as
    // success.
    uint64_t smallest = 0;
    for (const RAID_LIST *n = pReq->pSpace->pRaidList; n; n = n->pNext) {
        const RAID_INFO *r = n->pInfo;
        // An array with a component size of 0 would count as a tiny need and win the minimum, so
        // it is passed over.
        if (!r || r->ullComponentSize == 0 || (pReq->szRaidPath && strcmp(r->szPath, pReq->szRaidPath) != 0))
            continue;
        uint64_t need = r->ullComponentSize + kMdReserve;
        int md = 0;
        // md numbers up to 99 get the system area: /dev/md2 does, /dev/md100 does not. The area
        // comes in sectors of 512 bytes, so 2048 adds 1048576 bytes to the need.
        if (sscanf(r->szPath, "/dev/md%d", &md) == 1 && md <= 99) {
            SPACE_RESERVED_REQ res = {SPACE_RESERVED_SYSTEM, 0, pReq->pLayoutVersion};
            uint64_t area = VELMSpaceDiskReservedSizeGet(&res);
            if (area == 0) {
                VLOG_ERR("Failed to get reserved size of layout");
                return -1;
            }
            need += area * 512;
        }
        if (smallest == 0 || need < smallest)
            smallest = need;
    }
    *pBytes = smallest;
    return 0;
}

// Gives the partition number in a device path, 5 for /dev/sda5. A path without one gives -1, which
// the callers' tests for a positive number reject.
int PartNumOf(const char *szPath)
{
    DISK_PATH_INFO place;
    if (VELMDiskPathParse(szPath, &place) != 0 || place.partNum <= 0) {
        VLOG_ERR("Bad disk path [%s]", szPath);
        return -1;
    }
    return place.partNum;
}

// Tells whether a disk is a member of the array or carries its super block. The partition to look
// at is the number the first member uses, so the second test relies on members sharing one number
// across disks.
bool Belongs(RAID_INFO *r, const char *szDisk)
{
    const RAID_DISK *first = r->pDisks;
    int part = first ? PartNumOf(first->szDevPath) : -1;
    return VELMRaidDiskListSearch(r->pDisks, szDisk, nullptr) == 1 ||
           (part > 0 && VELMRaidIsDiskBelongTo(r, szDisk, part) == 1);
}

// The disk a degraded space misses: a faulty member, or a disk of the space whose super
// block names the array although it is no member. Empty when none is found.
int MissingDisk(const SPACE_INFO *s, std::string &missing)
{
    PVLIB_SZLIST pDisks = VLIBCSzListAlloc(128);
    if (!pDisks) {
        VLOG_ERR("Failed to alloc space disks, errno=0x%X", VLIBCErrGet());
        return -1;
    }
    if (VELMSpaceDiskEnum(s, &pDisks) < 0) {
        VLOG_ERR("Failed to enum disk of space [%s]", s->szPath);
        VLIBCSzListFree(pDisks);
        return -1;
    }
    for (const RAID_LIST *n = s->pRaidList; n && missing.empty(); n = n->pNext) {
        RAID_INFO *r = n->pInfo;
        if (!r || r->status != RAID_STATUS_DEGRADED)
            continue;
        for (const RAID_DISK *d = r->pDisks; d && missing.empty(); d = d->pNext) {
            char szDisk[128];
            // Only the disk name is kept, /dev/sda for a faulty /dev/sda5, since the disk is then
            // looked for in other arrays too.
            if (d->status == RAID_DISK_FAULTY && VELMDiskPartitionNumRemove(d->szDevPath, szDisk, sizeof(szDisk)) == 0)
                missing = szDisk;
        }
        for (int i = 0; i < pDisks->nItem && missing.empty(); ++i) {
            const char *disk = VLIBCSzListGet(pDisks, i);
            int part = r->pDisks ? PartNumOf(r->pDisks->szDevPath) : -1;
            if (VELMRaidDiskListSearch(r->pDisks, disk, nullptr) == 0 && part > 0 &&
                VELMRaidIsDiskBelongTo(r, disk, part) == 1)
                missing = disk;
        }
    }
    VLIBCSzListFree(pDisks);
    return 0;
}

// The end of the highest data partition a member of a hybrid space holds.
int Hybrid(const SPACE_INFO *s, uint64_t *pBytes)
{
    bool degraded = s->status.flags & SPACE_STATUS_DEGRADED;
    std::string missing;
    if (degraded && MissingDisk(s, missing) != 0)
        return -1;
    const RAID_INFO *best = nullptr;
    int maxPart = 0;
    for (const RAID_LIST *n = s->pRaidList; n; n = n->pNext) {
        RAID_INFO *r = n->pInfo;
        if (!r || !r->pDisks)
            continue;
        // A degraded space is measured only by the arrays the missing disk belongs to, or by its
        // degraded arrays when that disk is unknown.
        if (degraded && (missing.empty() ? r->status != RAID_STATUS_DEGRADED : !Belongs(r, missing.c_str())))
            continue;
        int part = PartNumOf(r->pDisks->szDevPath);
        if (part > maxPart) {
            maxPart = part;
            best = r;
        }
    }
    if (!best) {
        VLOG_ERR("Failed to get max partition num of space [%s], maxPartNo=%d", s->szPath, maxPart);
        return -1;
    }
    // The need runs from the start of the disk to the end of that partition: a start of 2048 and
    // 1000 sectors give 3048 * 512 = 1560576 bytes.
    char szDisk[128];
    uint64_t start = 0;
    unsigned type = 0;
    int64_t sectors = -1;
    if (VELMDiskPartitionNumRemove(best->pDisks->szDevPath, szDisk, sizeof(szDisk)) == 0)
        sectors = RCPartitionConfigs(maxPart, szDisk, &start, &type);
    if (sectors < 0) {
        VLOG_ERR("Failed to get partition info of [%s%d]", best->pDisks->szDevPath, maxPart);
        return -1;
    }
    *pBytes = (start + (uint64_t)sectors) * 512;
    return 0;
}

// The space type decides before the device type: an SSD cache never reaches the switch. A plain
// disk and an unknown device type both succeed with 0 bytes.
int Minimal(const SPACE_MINIMAL_SIZE_REQ *pReq, uint64_t *pBytes)
{
    const SPACE_INFO *s = pReq->pSpace;
    *pBytes = 0;
    if (s->spaceType == SPACE_TYPE_SSD_CACHE)
        return SsdCache(s, pBytes);
    switch (s->devType) {
    case SPACE_DEV_DISK:
        return 0;
    case SPACE_DEV_MD:
    case SPACE_DEV_MD_ABOVE100:
    case SPACE_DEV_MD_MIXED:
    case SPACE_DEV_VG_PART3:
        return Arrays(pReq, pBytes);
    case SPACE_DEV_VG_PART5:
        return Hybrid(s, pBytes);
    default:
        VLOG(LOG_DEBUG, "unsupport space type: %d", s->devType);
        return 0;
    }
}

}  // namespace

int VELMSpaceMinimalDiskSizeGet(const SPACE_MINIMAL_SIZE_REQ *pReq, uint64_t *pullBytes)
{
    if (!pReq || !pReq->pSpace || !pullBytes) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        VLOG_ERR("Bad parameters");
        return -1;
    }
    // The strings of the hybrid path can throw; the exception becomes an error code here.
    try {
        return Minimal(pReq, pullBytes);
    } catch (const std::bad_alloc &) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return -1;
    }
}
