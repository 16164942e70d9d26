/*
 * Decides whether one space passes a filter. Every field that is set must hold, and a null field
 * asks for nothing, so a filter with no field set accepts any space. VELMSpaceFilterMatch stops at
 * the first condition that fails and turns to the helpers where a field's meaning depends on the
 * space or device type.
 */
#include <string.h>

#include <string>

#include "velm/disk.h"
#include "velm/raid.h"
#include "velm/space.h"
#include "vlib/log.h"

namespace {

bool HasArray(const SPACE_INFO *s, const char *szPath)
{
    for (const RAID_LIST *n = s->pRaidList; n; n = n->pNext)
        if (n->pInfo && strcmp(n->pInfo->szPath, szPath) == 0)
            return true;
    return false;
}

bool ReferenceMatches(const SPACE_INFO *s, const char *szReference)
{
    switch (s->spaceType) {
    case SPACE_TYPE_VOLUME:
    case SPACE_TYPE_ISCSI:
    case SPACE_TYPE_SSD_CACHE:
    case SPACE_TYPE_UNUSED:
        return strcmp(s->szReference, szReference) == 0;
    case SPACE_TYPE_POOL:
        // A pool does not match by reference, even if the text is equal.
        return false;
    default:
        VLOG_ERR("bad space type: %d", s->spaceType);
        return false;
    }
}

std::string WholeDisk(const char *szPath)
{
    // Both sides of the comparison in DiskMatches go through here, so a partition such as sda3
    // matches its disk sda.
    char disk[128] = "";
    VELMDiskPartitionNumRemove(szPath, disk, sizeof(disk));
    return disk;
}

bool DiskMatches(const SPACE_INFO *s, const char *szDisk)
{
    switch (s->devType) {
    case SPACE_DEV_VG_PART5:
    case SPACE_DEV_MD:
    case SPACE_DEV_MD_ABOVE100:
    case SPACE_DEV_MD_MIXED:
    case SPACE_DEV_VG_PART3: {
        RAID_LIST_FILTER f = {szDisk, nullptr, nullptr, RAID_FILTER_KEY_MEMBER};
        return VELMRaidListSearch(s->pRaidList, &f, nullptr) == 1;
    }
    case SPACE_DEV_DISK:
        return WholeDisk(s->szPath) == WholeDisk(szDisk);
    default:
        // A device type not listed above passes the disk condition instead of being filtered out.
        return true;
    }
}

}  // namespace

int VELMSpaceFilterMatch(const SPACE_FILTER *pFilter, const SPACE_INFO *pSpace)
{
    if (!pFilter || !pSpace)
        return 0;
    const SPACE_FILTER &f = *pFilter;
    const SPACE_INFO *s = pSpace;
    // The filter holds a mask of type bits, so one filter can accept several types.
    if (f.pSpaceType && !(*f.pSpaceType & (uint32_t)s->spaceType))
        return 0;
    if (f.szRaidPath && !HasArray(s, f.szRaidPath))
        return 0;
    if (f.szReference && !ReferenceMatches(s, f.szReference))
        return 0;
    if (f.szSpacePath && strcmp(s->szPath, f.szSpacePath) != 0)
        return 0;
    // A pool is never returned as a member of itself.
    if (f.szPoolPath &&
        (strcmp(s->szPath, s->szPoolPath) == 0 || strcmp(s->szPoolPath, f.szPoolPath) != 0))
        return 0;
    // A space without a volume group fails this test, which includes shallow copies from
    // SpaceInfoRefreshDup.
    if (f.szVGUUID && (!s->pVG || strcmp(s->pVG->szUUID, f.szVGUUID) != 0))
        return 0;
    if (f.szDiskPath && !DiskMatches(s, f.szDiskPath))
        return 0;
    if (f.pActivity && s->status.activity != *f.pActivity)
        return 0;
    if (f.szVGPath && (!s->pVG || strcmp(s->pVG->szPath, f.szVGPath) != 0))
        return 0;
    return 1;
}
