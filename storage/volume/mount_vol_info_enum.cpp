/*
 * Lists the internal volumes, one node per space record, sorted by volume number. NodeMake builds
 * a node from a record and has MountStateSet add the live file-system data; the exported function
 * chains the nodes and sorts the links at the end. One volume that fails in NodeMake discards the
 * whole list, so a null result can mean either failure or no volume. With firstOnly the node is
 * the first in record order, not the one with the lowest number.
 */
#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include "velm/fs.h"
#include "velm/space.h"
#include "velm/volume.h"
#include "vlib/error.h"
#include "vlib/log.h"
#include "volume_int.hpp"

namespace {

/* The list sorted by ascending volume number (selection on the links). */
VELMVOLINFOLIST *SortByNumber(VELMVOLINFOLIST *pList)
{
    // Each round unlinks the smallest node and hangs it on ppTail, the link to fill next: 3, 1, 2
    // gives up 1, then 2, then 3. The strict comparison keeps nodes with equal numbers in their
    // input order.
    VELMVOLINFOLIST *pSorted = nullptr;
    VELMVOLINFOLIST **ppTail = &pSorted;
    while (pList) {
        VELMVOLINFOLIST **ppMin = &pList;
        for (VELMVOLINFOLIST **pp = &pList; *pp; pp = &(*pp)->pNext)
            if ((*pp)->volNum < (*ppMin)->volNum)
                ppMin = pp;
        VELMVOLINFOLIST *p = *ppMin;
        *ppMin = p->pNext;
        p->pNext = nullptr;
        *ppTail = p;
        ppTail = &p->pNext;
    }
    return pSorted;
}

void MountStateSet(VELMVOLINFOLIST *pNode, const SPACE_INFO *pSpace)
{
    FS_INFO *pFS = nullptr;
    // A volume that is not mounted stays in the list, with mounted, writable and both sizes at the
    // 0 that calloc gave them.
    if (VELMFSInfoGet(pSpace->szReference, &pFS) <= 0 || !pFS) {
        pNode->fsType = FS_TYPE_OTHER;
        return;
    }
    pNode->mounted = 1;
    pNode->ullAvailBytes = pFS->ullAvailBytes;
    pNode->ullTotalBytes = pFS->ullTotalBytes;
    pNode->fsType = pFS->fsType;
    pNode->writable = !VELMSpaceIsCrashed(pSpace) && pFS->access != FS_ACCESS_RO;
    VELMFSInfoFree(pFS);
}

/* The node of one internal volume; false when the whole enumeration must fail. A volume
 * whose names do not fit the node is left out (*ppNode null). */
bool NodeMake(const SPACE_INFO *pSpace, VELMVOLINFOLIST **ppNode)
{
    *ppNode = nullptr;
    VOLUME_ID id;
    if (VELMVolumePathTypeGet(pSpace->szReference, &id) != 1) {
        VLOG_ERR("Failed to parse volume path: %s", pSpace->szReference);
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return false;
    }
    VELMVOLINFOLIST *p = (VELMVOLINFOLIST *)calloc(1, sizeof(*p));
    if (!p) {
        VLOG_ERR("Failed to calloc, errno=%m");
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return false;
    }
    // The top layer's path is preferred as the device; the space's own path serves when there is
    // none.
    const char *device = pSpace->szTopLayerPath[0] ? pSpace->szTopLayerPath : pSpace->szPath;
    if (!velm::FieldCopy(p->szMountPath, sizeof(p->szMountPath), pSpace->szReference) ||
        !velm::FieldCopy(p->szDevice, sizeof(p->szDevice), device)) {
        VLOG_ERR("volume %s or its device %s too long, left out", pSpace->szReference, device);
        free(p);
        // True with a null node tells the caller to skip this volume and go on.
        return true;
    }
    p->volNum = id.volNum;
    p->volType = id.volType;
    p->container = pSpace->containerType;
    MountStateSet(p, pSpace);
    *ppNode = p;
    return true;
}

}  // namespace

VELMVOLINFOLIST *VELMMountVolInfoEnum(int firstOnly)
{
    SPACE_INFO *pSpaces = nullptr;
    if (VELMSpaceInfoEnumByType(SPACE_TYPE_VOLUME, &pSpaces) < 0) {
        VLOG_ERR("failed to enum volume info");
        return nullptr;
    }
    VELMVOLINFOLIST *pList = nullptr;
    for (const SPACE_INFO *s = pSpaces; s; s = s->pNext) {
        VELMVOLINFOLIST *pNode = nullptr;
        if (!NodeMake(s, &pNode)) {
            pList = VELMMountVolInfoListFree(pList);
            VELMSpaceInfoListFree(pSpaces);
            return nullptr;
        }
        if (!pNode)
            continue;
        pNode->pNext = pList;
        pList = pNode;
        // This test follows the null check, so a volume that was left out does not use up the
        // single result.
        if (firstOnly)
            break;
    }
    // The nodes hold copies of the path strings, so the space records can go before the list is
    // returned.
    VELMSpaceInfoListFree(pSpaces);
    return SortByNumber(pList);
}
