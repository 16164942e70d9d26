// The space an array belongs to in the current space map, for arrays whose super block
// does not say it all (a volume group not found, an array without members).
#include <string.h>

#include "build_int.hpp"
#include "velm/space_ops.h"
#include "vlib/error.h"
#include "vlib/log.h"

namespace {

bool HasArray(const SPACE_INFO *pSpace, const char *szRaidPath)
{
    SPACE_FILTER filter;
    memset(&filter, 0, sizeof(filter));
    filter.szRaidPath = szRaidPath;
    return VELMSpaceFilterMatch(&filter, pSpace) == 1;
}

bool Holds(SPACE_INFO *pList, const char *szPath)
{
    for (const SPACE_INFO *s = pList; s; s = s->pNext)
        if (strcmp(s->szPath, szPath) == 0)
            return true;
    return false;
}

// The reference a pool, SSD cache or unused array stands under in the map file.
void MapReference(SPACE_INFO *pSpace)
{
    const char *ref = pSpace->spaceType == SPACE_TYPE_POOL        ? "@storage_pool"
                      : pSpace->spaceType == SPACE_TYPE_UNUSED    ? "@unused"
                      : pSpace->spaceType == SPACE_TYPE_SSD_CACHE ? "@ssd_cache"
                                                                  : nullptr;
    if (ref)
        velm::CopyText(pSpace->szReference, sizeof(pSpace->szReference), ref);
}

SPACE_INFO *Take(SPACE_INFO *pPools, SPACE_INFO *pVolumes, const char *szRaidPath, SPACE_INFO *pSoFar,
                 SPACE_INFO **ppFrom)
{
    for (SPACE_INFO *s = pPools; s; s = s->pNext) {
        if (!HasArray(s, szRaidPath))
            continue;
        if (Holds(pSoFar, s->szPath))
            return nullptr;
        *ppFrom = pPools;
        MapReference(s);
        return s;
    }
    for (SPACE_INFO *s = pVolumes; s; s = s->pNext) {
        if (HasArray(s, szRaidPath) && strcmp(s->szPath, s->szPoolPath) == 0 && !Holds(pSoFar, s->szPath)) {
            *ppFrom = pVolumes;
            return s;
        }
    }
    return nullptr;
}

}  // namespace

int SpaceMapExistingGet(const RAID_INFO *pRaid, SPACE_INFO *pSoFar, SPACE_INFO **ppSpace)
{
    if (!pRaid || !ppSpace) {
        VLOG_ERR("bad parameters");
        return -1;
    }
    SPACE_INFO *pPools = nullptr, *pVolumes = nullptr;
    if (VELMSpaceInfoEnumByType(SPACE_TYPE_POOL | SPACE_TYPE_SSD_CACHE | SPACE_TYPE_UNUSED, &pPools) < 0) {
        VLOG_ERR("failed to enum pool. [0x%04X %s:%d]", VLIBCErrGet(), VLIBCErrFileGet(), VLIBCErrLineGet());
        return -1;
    }
    if (VELMSpaceInfoEnumByType(SPACE_TYPE_VOLUME | SPACE_TYPE_ISCSI, &pVolumes) < 0) {
        VLOG_ERR("failed to enum volume/Lun. [0x%04X %s:%d]", VLIBCErrGet(), VLIBCErrFileGet(), VLIBCErrLineGet());
        VELMSpaceInfoListFree(pPools);
        return -1;
    }
    SPACE_INFO *pFrom = nullptr;
    SPACE_INFO *pFound = Take(pPools, pVolumes, pRaid->szPath, pSoFar, &pFrom);
    if (pFound) {
        // The heads of the two lists may move when the found record is their first.
        SPACE_INFO **ppFrom = pFrom == pPools ? &pPools : &pVolumes;
        VELMSpaceSplitFromList(ppFrom, pFound);
    }
    VELMSpaceInfoListFree(pPools);
    VELMSpaceInfoListFree(pVolumes);
    *ppSpace = pFound;
    return pFound ? 1 : 0;
}
