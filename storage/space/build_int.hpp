// Private helpers of the space operations (super block builders, map writer, RAID
// actions and task checks).
#ifndef VELM_SPACE_BUILD_INT_HPP
#define VELM_SPACE_BUILD_INT_HPP

#include <stddef.h>
#include <stdio.h>
#include <string.h>

#include "velm/lvm.h"
#include "velm/raid.h"
#include "velm/space.h"
#include "velm/space_meta.h"

/* Where the map document goes: the map file (detail 1) or a history copy (detail 2, the
 * members of every array). */
typedef struct _tag_SPACE_MAP_OUT {
    FILE *fp;
    int level;
} SPACE_MAP_OUT;

#define SPACE_MAP_DETAIL_MAP     1
#define SPACE_MAP_DETAIL_HISTORY 2

/* One leaf element ("volume" or "iscsitrg") of the map. */
typedef int (*SPACE_MAP_LEAF_WRITER)(FILE *fp, int tabs, const char *szPath, const char *szDevPath);

/* The writers of the map document; 0, -1 for bad arguments or a failed write. */
int SpaceMapWrite(const SPACE_MAP_OUT *pOut, const SPACE_INFO *pList);
int SpaceMapRaidWrite(const SPACE_MAP_OUT *pOut, int tabs, const RAID_INFO *pRaid);
int SpaceMapVolumeWrite(FILE *fp, int tabs, const char *szPath, const char *szDevPath);
int SpaceMapIscsiTrgWrite(FILE *fp, int tabs, const char *szPath, const char *szDevPath);
/* The leaf of every logical volume of that kind, with its reference and path. */
int SpaceMapLvWalk(FILE *fp, int tabs, int kind, SPACE_MAP_LEAF_WRITER fnWrite, const LVM_LV_INFO *pList);
/* The space of an array in the current map, unless pSoFar holds it already: 1 and the
 * space (the caller's to free), 0 none, -1 on error. */
int SpaceMapExistingGet(const RAID_INFO *pRaid, SPACE_INFO *pSoFar, SPACE_INFO **ppSpace);
/* Appends the meta record of a space (name = space path, description and reuse id from
 * the block). 0 / -1. */
int SpaceMetaFromBlock(const SPACE_INFO *pSpace, const VELM_BLOCK *pBlock, SPACE_META **ppMeta);

namespace velm {

/* Copies text into a field of cb bytes, cut to cb - 1 and always terminated. */
inline void CopyText(char *szDst, size_t cb, const char *szSrc)
{
    if (cb == 0)
        return;
    // A loop, not strnlen: the bound is the destination's, and a terminated source field
    // shorter than it is never read past its end.
    size_t n = 0;
    while (szSrc && n + 1 < cb && szSrc[n])
        ++n;
    if (n)
        memcpy(szDst, szSrc, n);
    szDst[n] = '\0';
}

/* A space whose arrays crashed, whose volume group is not normal, or that is being built. */
inline bool SpaceIsCrashed(const SPACE_INFO *pSpace)
{
    return pSpace->status.flags & (SPACE_STATUS_CRASHED | SPACE_STATUS_VG_BAD | SPACE_STATUS_BUILDING);
}

/* Writes the map file through its .tmp copy (created afresh, 0644, synced) renamed over
 * it; on failure the .tmp copy is removed and the old map stays. 0 / -1. */
int SpaceMapFileWrite(const SPACE_INFO *pList);
/* Writes the dated history copy (detail 2) under /etc/space the same way. 0 / -1. */
int SpaceMapHistoryWrite(const SPACE_INFO *pList);
/* Deletes all but the newest 20 history copies by name. */
void SpaceMapHistoryPrune(void);

}  // namespace velm

#endif
