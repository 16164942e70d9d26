/*
 * Builds the list of spaces that match a filter from two sources, the space map file and the
 * spaces being built. Parsed entries are refreshed and pools expanded into one entry per logical
 * volume; then build status is laid over them and builds not yet in the list are appended. A
 * second filter pass settles the result, since appended builds have not been filtered and merged
 * entries have a new status. Entries move between chains without being copied, so each belongs to
 * one list at a time.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "velm/lvm.h"
#include "velm/raid.h"
#include "velm/space.h"
#include "velm/vspace.h"
#include "vlib/error.h"
#include "vlib/log.h"
#include "space_enum_int.hpp"

namespace {

/* A list being built in order. */
struct Chain {
    SPACE_INFO *head = nullptr;
    // Points at the link to fill next, at first this object's own head, so a Chain must not be
    // copied or moved.
    SPACE_INFO **tail = &head;
    void Add(SPACE_INFO *p)
    {
        *tail = p;
        tail = &p->pNext;
    }
};

// Takes over p, which ends up in out or is freed. VELMSpaceInfoListFree follows pNext, so p must
// stand alone.
void AddIfMatch(Chain &out, SPACE_INFO *p, const SPACE_FILTER *pFilter)
{
    if (VELMSpaceFilterMatch(pFilter, p) == 1)
        out.Add(p);
    else
        VELMSpaceInfoListFree(p);
}

/* One entry per logical volume of a refreshed pool, sharing its group and arrays; false
 * when one cannot be made (the enumeration would lack that volume). */
bool PoolVolumesAdd(Chain &out, const SPACE_INFO *pParsed, SPACE_INFO *pPool, const SPACE_FILTER *pFilter)
{
    for (const LVM_LV_INFO *lv = pPool->pVG->pLVList; lv; lv = lv->pNext) {
        SPACE_INFO *e = velm::SpaceInfoRefreshDup(pParsed, true);
        if (!e)
            return false;
        e->spaceType = (lv->kind & LVM_LV_KIND_ISCSI) ? SPACE_TYPE_ISCSI : SPACE_TYPE_VOLUME;
        e->ullSize = lv->ullSize;
        if (snprintf(e->szReference, sizeof(e->szReference), "%s", lv->szReference) >=
                (int)sizeof(e->szReference) ||
            snprintf(e->szPath, sizeof(e->szPath), "%s", lv->szPath) >= (int)sizeof(e->szPath))
            VLOG_ERR("volume [%s] path or reference is longer than its field", lv->szPath);
        e->devType = pPool->devType;
        e->raidRedundancy = pPool->raidRedundancy;
        e->status = pPool->status;
        e->containerType = pPool->containerType;
        e->pVG = pPool->pVG;
        // The group is shared, not copied, and a count below 1 is read as one holder, the pool.
        // With two volumes and a count of 0, the first makes it 2 and the second 3.
        e->pVG->refCount = (e->pVG->refCount < 1 ? 1 : e->pVG->refCount) + 1;
        e->pRaidList = pPool->pRaidList;
        if (e->pRaidList)
            ++e->pRaidList->refCount;
        AddIfMatch(out, e, pFilter);
    }
    return true;
}

int ParsedSpacesAdd(Chain &out, const SPACE_FILTER *pFilter)
{
    SPACE_INFO *pParsed = nullptr;
    if (VELMSpaceMapFileParse(SPACE_MAP_FILE, &pParsed) < 0) {
        VLOG_ERR("failed to parse spaces of %s", SPACE_MAP_FILE);
        return -1;
    }
    // A space that cannot be refreshed fails the enumeration: left out, its disks and names
    // would read as free.
    int rc = 0;
    for (const SPACE_INFO *p = pParsed; p && rc == 0; p = p->pNext) {
        switch (p->spaceType) {
        case SPACE_TYPE_VOLUME:
        case SPACE_TYPE_ISCSI:
        case SPACE_TYPE_SSD_CACHE:
        case SPACE_TYPE_UNUSED:
            if (SPACE_INFO *c = velm::SpaceInfoRefreshDup(p, false))
                AddIfMatch(out, c, pFilter);
            else
                rc = -1;
            break;
        case SPACE_TYPE_POOL: {
            SPACE_INFO *pool = velm::SpaceInfoRefreshDup(p, false);
            if (!pool) {
                rc = -1;
                break;
            }
            if (!pool->pVG || !pool->pRaidList) {
                VELMSpaceInfoListFree(pool);
                break;
            }
            // The volumes take their references before AddIfMatch may free the pool. The pool is
            // handed on even after a failure, so it is not leaked.
            if (!PoolVolumesAdd(out, p, pool, pFilter))
                rc = -1;
            AddIfMatch(out, pool, pFilter);
            break;
        }
        default:
            VLOG_ERR("bad space type: %s(%d) ", p->szPath, p->spaceType);
        }
    }
    VELMSpaceInfoListFree(pParsed);
    return rc;
}

bool SpaceIsSame(const SPACE_INFO *a, const SPACE_INFO *b)
{
    // Pools share the reference @storage_pool and unused spaces @unused, so the path has to tell
    // them apart. Only the type of a is looked at.
    switch (a->spaceType) {
    case SPACE_TYPE_POOL:
    case SPACE_TYPE_SSD_CACHE:
    case SPACE_TYPE_UNUSED:
        return strcmp(a->szPath, b->szPath) == 0;
    case SPACE_TYPE_VOLUME:
    case SPACE_TYPE_ISCSI:
        return strcmp(a->szReference, b->szReference) == 0;
    default:
        return false;
    }
}

void SpaceStatusMerge(SPACE_INFO *pTo, const SPACE_INFO *pFrom)
{
    int32_t flags = pTo->status.flags;
    pTo->status = pFrom->status;
    // Flags survive a source that has none: 4 stays 4 when pFrom holds 0, but becomes 2 when pFrom
    // holds 2.
    if (pFrom->status.flags <= 0)
        pTo->status.flags = flags;
}

void BuildProgressMerge(SPACE_INFO *pParsed, const SPACE_INFO *pBuilds)
{
    // A build first reaches its pool and every entry whose pool path is the build's path. The next
    // pass must come later, so that a space's own build overrides what it got from its pool.
    for (const SPACE_INFO *b = pBuilds; b; b = b->pNext)
        for (SPACE_INFO *p = pParsed; p; p = p->pNext)
            if ((p->spaceType == SPACE_TYPE_POOL && SpaceIsSame(p, b)) || strcmp(b->szPath, p->szPoolPath) == 0)
                SpaceStatusMerge(p, b);
    for (const SPACE_INFO *b = pBuilds; b; b = b->pNext)
        for (SPACE_INFO *p = pParsed; p; p = p->pNext)
            if (p->spaceType != SPACE_TYPE_POOL && SpaceIsSame(p, b))
                SpaceStatusMerge(p, b);
    // A volume or iSCSI space in progress kind 3 or 18 also passes its status to the first SSD
    // cache whose reference equals its UUID.
    for (const SPACE_INFO *p = pParsed; p; p = p->pNext) {
        if ((p->spaceType != SPACE_TYPE_VOLUME && p->spaceType != SPACE_TYPE_ISCSI) ||
            (p->status.progressKind != 3 && p->status.progressKind != 18))
            continue;
        char *uuid = VELMSpaceUuidGet(p);
        if (!uuid)
            continue;
        if (strlen(uuid) > 256)
            uuid[256] = '\0';
        for (SPACE_INFO *c = pParsed; c; c = c->pNext)
            if (c->spaceType == SPACE_TYPE_SSD_CACHE && strcmp(c->szReference, uuid) == 0) {
                SpaceStatusMerge(c, p);
                break;
            }
        free(uuid);
    }
}

/* Spaces being made that the map does not know yet join the result. */
void NewBuildsAdd(Chain &out, SPACE_INFO *pBuilds)
{
    while (pBuilds) {
        SPACE_INFO *b = pBuilds;
        pBuilds = b->pNext;
        // Detached first, because VELMSpaceInfoListFree would otherwise free the builds still
        // waiting behind it.
        b->pNext = nullptr;
        bool known = false;
        for (const SPACE_INFO *p = out.head; p && !known; p = p->pNext)
            known = SpaceIsSame(p, b);
        int task = b->status.progressKind;
        if (!known && (task == 1 || task == 2 || task == 15 || task == 17))
            out.Add(b);
        else
            VELMSpaceInfoListFree(b);
    }
}

int Enumerate(const SPACE_FILTER *pFilter, SPACE_INFO **ppList)
{
    Chain out;
    if (ParsedSpacesAdd(out, pFilter) < 0) {
        VLOG_ERR("Failed to enum spaces from mapping file");
        VELMSpaceInfoListFree(out.head);
        return -1;
    }
    SPACE_INFO *pBuilds = nullptr;
    if (velm::SpaceBuildSpacesGet(&pBuilds) < 0) {
        VLOG_ERR("Failed to enum spaces from building file");
        VELMSpaceInfoListFree(out.head);
        return -1;
    }
    // Must run before NewBuildsAdd, which moves or frees the entries of pBuilds.
    BuildProgressMerge(out.head, pBuilds);
    NewBuildsAdd(out, pBuilds);
    Chain kept;
    int n = 0;
    for (SPACE_INFO *p = out.head; p;) {
        SPACE_INFO *next = p->pNext;
        p->pNext = nullptr;
        if (VELMSpaceFilterMatch(pFilter, p) != 1) {
            VELMSpaceInfoListFree(p);
        } else {
            // A failed check is only logged; the space stays in the result and is counted.
            if (VELMVSpaceInfoCheck(p) < 0)
                VLOG_ERR("failed to check virtual space. [0x%04X %s:%d]", VLIBCErrGet(), VLIBCErrFileGet(),
                         VLIBCErrLineGet());
            kept.Add(p);
            ++n;
        }
        p = next;
    }
    *ppList = kept.head;
    return n;
}

}  // namespace

int VELMSpaceInfoEnum(const SPACE_FILTER *pFilter, SPACE_INFO **ppList)
{
    // The list pointer must be null on entry, so that no earlier list is overwritten and lost.
    if (!pFilter || !ppList || *ppList) {
        VLOG_ERR("Bad parameters");
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    // The copy lets the path be redirected without touching the caller's filter. layerSpace stays
    // valid because Enumerate finishes before this function returns.
    SPACE_FILTER filter = *pFilter;
    char layerSpace[128];
    int saved = VLIBCErrGet();
    if (filter.szSpacePath && VELMVSpaceLayerSpacePathGet(filter.szSpacePath, layerSpace, sizeof(layerSpace)) == 0)
        filter.szSpacePath = layerSpace;
    // The lookup is optional, so an error code it leaves behind must not reach the caller.
    VLIBCErrSet(saved);
    return Enumerate(&filter, ppList);
}
