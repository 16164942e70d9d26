/*
 * Finds the first array in a list that passes a filter made of a key, a member partition number
 * and a rebuild state. A predicate answers for each criterion, and a null pointer in the filter
 * leaves that criterion out. The result is 1 for a match, 0 for none and -1 for a null filter.
 */
#include <string.h>

#include "velm/disk.h"
#include "velm/raid.h"
#include "vlib/error.h"
#include "vlib/log.h"

namespace {

bool KeyMet(const RAID_LIST_FILTER &f, RAID_INFO *info)
{
    if (f.keyKind == RAID_FILTER_KEY_PATH)
        return strcmp(info->szPath, f.szKey) == 0;
    if (f.keyKind == RAID_FILTER_KEY_MEMBER)
        return VELMRaidDiskListSearch(info->pDisks, f.szKey, nullptr) == 1;
    // An unknown key kind matches nothing rather than being ignored.
    return false;
}

bool PartitionMet(int wanted, const RAID_INFO *info)
{
    // Only the first member is looked at, and an array without members never matches.
    const char *first = info->pDisks ? info->pDisks->szDevPath : "";
    DISK_PATH_INFO place;
    if (!info->pDisks || VELMDiskPathParse(first, &place) != 0) {
        VLOG(LOG_DEBUG, "Failed to parse disk path: %s", first);
        return false;
    }
    return place.partNum == wanted;
}

bool RebuildMet(int wanted, const RAID_INFO *info)
{
    // 0 asks for idle arrays, 1 for a running or pending rebuild on RAID 1, 5 or 6; other values
    // match nothing.
    if (wanted == 0)
        return info->rebuild.state == RAID_REBUILD_IDLE;
    bool redundant = info->level == RAID_LEVEL_1 || info->level == RAID_LEVEL_5 || info->level == RAID_LEVEL_6;
    return wanted == 1 && redundant &&
           (info->rebuild.state == RAID_REBUILD_RUNNING || info->rebuild.state == RAID_REBUILD_PENDING);
}

}  // namespace

int VELMRaidListSearch(RAID_LIST *pList, const RAID_LIST_FILTER *pFilter, RAID_INFO **ppFound)
{
    if (!pFilter) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    const RAID_LIST_FILTER &f = *pFilter;
    // An empty filter finds nothing instead of matching the first array.
    if (!f.szKey && !f.pPartNum && !f.pRebuild)
        return 0;
    for (RAID_LIST *node = pList; node; node = node->pNext) {
        RAID_INFO *info = node->pInfo;
        if (!info) {
            VLOG(LOG_DEBUG, "RAID_INFO is NULL");
            continue;
        }
        // Every filter member given must hold.
        if (f.szKey && !KeyMet(f, info))
            continue;
        if (f.pPartNum && !PartitionMet(*f.pPartNum, info))
            continue;
        if (f.pRebuild && !RebuildMet(*f.pRebuild, info))
            continue;
        // The result points into the list and must not outlive it.
        if (ppFound)
            *ppFound = info;
        return 1;
    }
    return 0;
}
