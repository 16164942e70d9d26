// The first free names of a kind: volume mount paths, md devices, volume groups, reuse
// identifiers and SSD cache names. Nothing is reserved: two callers may get one name.
#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <unistd.h>

#include "space_prep_int.hpp"
#include "velm/ebox.h"
#include "velm/fcache.h"
#include "velm/raid.h"
#include "velm/space.h"
#include "velm/space_meta.h"
#include "velm/space_ops.h"
#include "velm/vspace_op.h"
#include "vlib/error.h"
#include "vlib/log.h"
#include "vlib/velminfo.h"

namespace {

// Whether a name is taken; 1 taken, 0 free, -1 when it cannot be told.
typedef int (*NAME_USED_FN)(const char *szName, void *pCtx);

// Tries numbers upward from first and pushes the names fnUsed reports free, until count are found.
// With only /volume1 taken, a first of 1 and a count of 2 give /volume2 and /volume3. A failed
// check ends the search, and names already pushed stay in the list.
int PushFree(const char *szFormat, int first, int count, NAME_USED_FN fnUsed, void *pCtx, PVLIB_SZLIST *ppList)
{
    for (int n = first, pushed = 0; pushed < count; ++n) {
        char name[64];
        snprintf(name, sizeof(name), szFormat, n);
        int used = fnUsed(name, pCtx);
        if (used < 0)
            return -1;
        if (used)
            continue;
        if (VLIBCSzListPush(ppList, name) < 0) {
            VLIB_ERR(VLIB_ERR_NO_MEMORY);
            return -1;
        }
        ++pushed;
    }
    return 0;
}

int VolumeUsed(const char *szName, void *pCtx)
{
    SPACE_FILTER byRef{};
    byRef.szReference = szName;
    return VELMSpaceInfoSearch((SPACE_INFO *)pCtx, &byRef, nullptr) ? 1 : 0;
}

int Volumes(int count, PVLIB_SZLIST *ppList)
{
    SPACE_INFO *pVolumes = nullptr;
    if (VELMSpaceInfoEnumByType(SPACE_TYPE_VOLUME, &pVolumes) < 0) {
        VLOG_ERR("Failed to enum volume info");
        return -1;
    }
    // Names start at /volume2 when RAID support reads 0 and EBox support reads 1, otherwise at
    // /volume1.
    int first = VLIBCConfSupportRaid() == 0 && VELMEBoxIsSupport() == 1 ? 2 : 1;
    int rc = PushFree("/volume%d", first, count, VolumeUsed, pVolumes, ppList);
    VELMSpaceInfoListFree(pVolumes);
    return rc;
}

// Context for MdUsed: the md devices present and the builds recorded in the building space file.
struct MdNames {
    PVLIB_SZLIST active;
    SPACE_BUILD *pBuilds;
};

int MdUsed(const char *szName, void *pCtx)
{
    const MdNames *pMd = (const MdNames *)pCtx;
    if (VLIBCSzListCaseFind(pMd->active, szName) >= 0)
        return 1;
    // A build recorded by this very process does not block its own name; one recorded by another
    // process does.
    for (const SPACE_BUILD *b = pMd->pBuilds; b; b = b->pNext)
        if (b->pid != getpid() && strcasecmp(b->szPath, szName) == 0)
            return 1;
    return 0;
}

int Arrays(int count, PVLIB_SZLIST *ppList)
{
    // The branches below share one exit, so whatever was read is freed on failure too; the search
    // starts at /dev/md2.
    MdNames md = {VLIBCSzListAlloc(128), nullptr};
    int rc = -1;
    if (!md.active)
        VLOG_ERR("Failed to allocate list, errno=0x%X.\n", VLIBCErrGet());
    else if (VELMRaidPathEnum(&md.active) != 0)
        VLOG_ERR("Failed to enum RAID path");
    else if (VELMSpaceBuildFileGet(&md.pBuilds) != 0)
        VLOG_ERR("failed to parse building space file");
    else
        rc = PushFree("/dev/md%d", 2, count, MdUsed, &md, ppList);
    VLIBCSzListFree(md.active);
    VELMSpaceBuildListFree(md.pBuilds);
    return rc;
}

// Only the reuse identifier is set in the filter, so names and descriptions play no part. A null
// output pointer asks for the answer alone.
int ReuseUsed(const char *szName, void *pCtx)
{
    SPACE_META_FILTER filter = {nullptr, (char *)szName, nullptr};
    return VELMSpaceMetaSearch(&filter, (SPACE_META *)pCtx, nullptr) == 1 ? 1 : 0;
}

// Works on a snapshot of the metadata file; a missing file gives an empty list, so reuse_1 comes
// first.
int ReuseIds(int count, PVLIB_SZLIST *ppList)
{
    SPACE_META *pMeta = nullptr;
    if (VELMSpaceMetaEnum(nullptr, &pMeta) < 0) {
        VLOG_ERR("Failed to enum space meta");
        return -1;
    }
    int rc = PushFree("reuse_%d", 1, count, ReuseUsed, pMeta, ppList);
    VELMSpaceMetaListFree(pMeta);
    return rc;
}

int SsdUsed(const char *szName, void *pCtx)
{
    for (const FCACHE_CONF *c = (const FCACHE_CONF *)pCtx; c; c = c->pNext)
        if (c->szName && strcmp(c->szName, szName) == 0)
            return 1;
    return 0;
}

int SsdNames(int count, PVLIB_SZLIST *ppList)
{
    VSPACE_CONF_ENTRY *pEntries = nullptr;
    int n = VELMVSpaceConfEnum(&pEntries);
    if (n < 0) {
        VLOG_ERR("Fail to enum virtual space conf. [0x%04X %s:%d]", VLIBCErrGet(), VLIBCErrFileGet(),
                 VLIBCErrLineGet());
        return -1;
    }
    const FCACHE_CONF *pCaches = nullptr;
    // The cache list is borrowed from the entries, so these are freed only after the search. If no
    // entry has this type, the list stays null and ssd_1 is free.
    for (int i = 0; i < n; ++i)
        if (pEntries[i].type == VSPACE_TYPE_FCACHE)
            pCaches = (const FCACHE_CONF *)pEntries[i].pConfs;
    int rc = PushFree("ssd_%d", 1, count, SsdUsed, (void *)pCaches, ppList);
    VELMVSpaceConfEnumFree(pEntries);
    return rc;
}

}  // namespace

// Checks the arguments, then sends each kind to the helper that knows where its names are
// recorded. The list must be allocated by the caller, and names are appended to it.
int VELMSpacePathUnusedGet(int kind, int count, PVLIB_SZLIST *ppList)
{
    if (!ppList || !*ppList) {
        VLOG_ERR("Bad parameters");
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    if (kind < SPACE_NAME_VOLUME || kind > SPACE_NAME_SSD) {
        VLOG_ERR("Bad parameters: type=%d", kind);
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    // The other kinds accept a count below 1 and then push nothing.
    if ((kind == SPACE_NAME_VOLUME || kind == SPACE_NAME_MD) && count < 1) {
        VLOG_ERR("Bad parameters, pathCount: %d", count);
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    switch (kind) {
    case SPACE_NAME_VOLUME:
        return Volumes(count, ppList);
    case SPACE_NAME_MD:
        return Arrays(count, ppList);
    // Both volume group kinds use one search, from /dev/vg1 or from /dev/vg1000 upward.
    case SPACE_NAME_VG:
        return SpacePathUnusedVgGet(1, count, ppList);
    case SPACE_NAME_VG_HIGH:
        return SpacePathUnusedVgGet(1000, count, ppList);
    case SPACE_NAME_REUSE:
        return ReuseIds(count, ppList);
    default:
        return SsdNames(count, ppList);
    }
}
