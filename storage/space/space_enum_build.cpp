// Spaces being built, made from the build files.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "velm/disk.h"
#include "velm/fs.h"
#include "velm/raid.h"
#include "velm/space.h"
#include "vlib/log.h"
#include "vlib/szlist.h"
#include "vlib/velminfo.h"
#include "space_enum_int.hpp"

namespace {

// Takes device names separated by single spaces and adds their counts to what done and total
// already hold. Two devices at 10 of 100 and 30 of 100 add 40 of 200. Empty items and devices
// whose status cannot be read add nothing.
void CopySums(const char *szItems, uint64_t &done, uint64_t &total)
{
    std::string items = szItems;
    size_t pos = 0;
    while (pos < items.size()) {
        size_t end = items.find(' ', pos);
        std::string item = items.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        pos = end == std::string::npos ? items.size() : end + 1;
        uint64_t d = 0;
        uint64_t t = 0;
        if (!item.empty() && VELMDiskDdStatusGet(item.c_str(), &d, &t) >= 0) {
            done += d;
            total += t;
        }
    }
}

// Looks only at the first building device and leaves the status alone when there is none. The unit
// depends on the step, so done and total mean something only relative to each other.
void ProgressSet(const SPACE_BUILD *b, SPACE_STATUS &st)
{
    const char *first = b->pBuildingDevs && b->pBuildingDevs->nItem > 0 ? VLIBCSzListGet(b->pBuildingDevs, 0) : nullptr;
    if (!first)
        return;
    uint64_t done = 0;
    uint64_t total = 0;
    if (b->step == 2) {
        CopySums(first, done, total);
    } else if (b->step >= 3 && b->step <= 5) {
        PVLIB_SZLIST one = VLIBCSzListAlloc(512);
        if (!one || VLIBCSzListPush(&one, first) < 0 || VELMRaidRebuildProgressCaculate(one, &done, &total) < 0)
            VLOG_ERR("Failed to get RAID building status");
        VLIBCSzListFree(one);
    } else if (b->step == 6) {
        VELMFSMkfsStatusGet(first, &done, &total);
    } else if (b->step == 7) {
        float pct = 0;
        // The fraction is cut off, so 42.7 percent becomes 42 of 100. When the progress cannot be
        // read it stays 0 of 100.
        if (VELMFSExpandProgress(first, &pct) >= 0)
            done = (uint64_t)pct;
        total = 100;
    } else if (b->step >= 8 && b->step <= 13) {
        // The total stays 0 in these steps, so a reader must test it before dividing.
        done = 1;
    }
    st.ullDone = done;
    st.ullTotal = total;
}

/* The array a volume being created will have: its disks in order, the last a spare when
 * one is being added. */
void ArraySet(const SPACE_BUILD *b, SPACE_INFO *s)
{
    RAID_INFO *r = VELMRaidInfoAlloc();
    if (!r) {
        VLOG_ERR("failed to alloc RAID info");
        return;
    }
    int n = b->pDisks ? b->pDisks->nItem : 0;
    r->level = (RAID_LEVEL_BIT)b->raidLevel;
    // Four disks with a spare being added give a raidDisks of 3, and the fourth disk is marked as
    // the spare below.
    r->raidDisks = n - (b->isAddSpare ? 1 : 0);
    for (int i = n - 1; i >= 0; --i) {
        RAID_DISK *d = VELMRaidDiskListAlloc();
        if (!d) {
            VLOG_ERR("failed to alloc, errno=%m");
            break;
        }
        snprintf(d->szDevPath, sizeof(d->szDevPath), "%s", VLIBCSzListGet(b->pDisks, i));
        d->status = b->isAddSpare && i == n - 1 ? RAID_DISK_SPARE : RAID_DISK_IN_SYNC;
        VELMRaidDiskListPush(&r->pDisks, d);
    }
    // A failed push has not taken the record, so it is freed here.
    if (VELMRaidListPush(&s->pRaidList, r) < 0)
        VELMRaidInfoFree(r);
}

// For a volume or iSCSI space the build's own path becomes the reference, and szPath is the pool's
// path only on models with RAID groups. A pool has its own path in both szPath and szPoolPath,
// which VELMSpaceFilterMatch tests for.
void PathsSet(const SPACE_BUILD *b, SPACE_INFO *s)
{
    auto copy = [](char *dst, size_t cb, const char *src) {
        // snprintf returns the length it wanted to write, so a result equal to the field size
        // already means the path was cut. The shortened path is kept and logged.
        if (snprintf(dst, cb, "%s", src) >= (int)cb)
            VLOG_ERR("space path [%s] is longer than its field (%zu)", src, cb - 1);
    };
    switch (b->spaceType) {
    case SPACE_TYPE_VOLUME:
    case SPACE_TYPE_ISCSI:
        copy(s->szReference, sizeof(s->szReference), b->szPath);
        copy(s->szPoolPath, sizeof(s->szPoolPath), b->szPoolPath);
        if (VLIBCConfSupportRaidGroup() == 1)
            copy(s->szPath, sizeof(s->szPath), b->szPoolPath);
        break;
    case SPACE_TYPE_POOL:
    case SPACE_TYPE_UNUSED:
        copy(s->szPath, sizeof(s->szPath), b->szPath);
        copy(s->szPoolPath, sizeof(s->szPoolPath), b->szPath);
        break;
    case SPACE_TYPE_SSD_CACHE:
        copy(s->szPath, sizeof(s->szPath), b->szPath);
        break;
    default:
        break;
    }
}

}  // namespace

int velm::SpaceBuildSpacesGet(SPACE_INFO **ppList)
{
    SPACE_BUILD *pBuilds = nullptr;
    if (VELMSpaceBuildFileGet(&pBuilds) < 0) {
        VLOG_ERR("failed to parse building space file");
        return -1;
    }
    // Appending through the tail pointer keeps the order of the build files. With no builds
    // *ppList is not written, so the caller must set it to null first.
    SPACE_INFO **ppTail = ppList;
    for (const SPACE_BUILD *b = pBuilds; b; b = b->pNext) {
        SPACE_INFO *s = VELMSpaceInfoAlloc();
        if (!s) {
            VLOG_ERR("Failed to alloc for space '%s'(type: '%d'). errno=%m", b->szPath, b->spaceType);
            // A space that cannot be allocated is left out, and the call still returns 0.
            continue;
        }
        s->spaceType = b->spaceType;
        s->devType = b->devType;
        s->status.activity = SPACE_ACTIVITY_BUILDING;
        s->status.progressKind = b->buildTask;
        s->status.buildStep = b->step;
        s->status.builderPid = b->pid;
        s->status.flags = (b->buildTask == 3 || b->buildTask == 15) ? SPACE_STATUS_BUILDING : 0;
        PathsSet(b, s);
        ProgressSet(b, s->status);
        if (b->buildTask == 1 && (b->devType == SPACE_DEV_VG_PART5 || b->devType == SPACE_DEV_MD ||
                                  b->devType == SPACE_DEV_VG_PART3))
            ArraySet(b, s);
        *ppTail = s;
        ppTail = &s->pNext;
    }
    // Paths were copied into the records' own buffers and the rest by value, so the new list does
    // not depend on the builds freed here.
    VELMSpaceBuildListFree(pBuilds);
    return 0;
}
