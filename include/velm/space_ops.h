/* Storage spaces, the operations on them: the builders of a space's super block, the
 * writer of the space map, the RAID actions that grow a hybrid space, and the checks of
 * whether a space can take a task with the disks offered. */
#ifndef VELM_SPACE_OPS_H
#define VELM_SPACE_OPS_H

#include <stdint.h>

#include "velm/raid.h"
#include "velm/space.h"
#include "vlib/szlist.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- super block builders ---- */

/* Modes of VELMSpaceBlockInit. */
#define SPACE_BLOCK_FROM_SPACE   0  /* from an existing space (and an array joining it) */
#define SPACE_BLOCK_FROM_REQUEST 1  /* from a creation request */
#define SPACE_BLOCK_REFRESH      2  /* new RAID UUIDs and container test, the rest kept */
#define SPACE_BLOCK_FROM_DEVICE  3  /* from an existing volume group or md array */
#define SPACE_BLOCK_DEFAULT      4  /* the default volume /volume1 */

/* Cleared by the caller before use. */
typedef struct _tag_SPACE_BLOCK_INIT {
    int32_t mode;
    SPACE_INFO *pSpace;        /* mode 0 */
    const char *szRaidPath;    /* mode 0: an array joining the space, or null */
    int32_t spaceType;         /* mode 1 */
    char szReference[256];     /* mode 1 */
    char szReuseSpaceId[128];  /* mode 1 */
    char szDescription[512];   /* mode 1 */
    int32_t reserved1;
    int32_t cacheState;        /* mode 1 */
    char szCacheReference[256];
    int32_t hasLVM;            /* modes 1, 3 */
    char szVGPath[128];
    char szVGUUID[256];
    int32_t designedPVCount;   /* modes 1, 3 */
    PVLIB_SZLIST pRaidUUIDs;   /* modes 2, 3 */
    PVLIB_SZLIST pRaidPaths;   /* mode 1 */
    PVLIB_SZLIST pDisks;       /* modes 1 to 3 */
    void *reserved2;
    const char *szDevPath;     /* mode 3: "/dev/vgN" or "/dev/mdN" */
} SPACE_BLOCK_INIT;

typedef struct _tag_SPACE_BLOCK_UPDATE {
    SPACE_INFO *pSpace;
    int32_t reserved;
    const char *szRaidPath;  /* an array being added, or null */
    const char *szOldUUID;   /* or null */
    const char *szNewUUID;
    PVLIB_SZLIST pNewDisks;  /* device paths of the disks that join the space, or null */
} SPACE_BLOCK_UPDATE;

int VELMSpaceBlockInit(const SPACE_BLOCK_INIT *pReq, VELM_BLOCK *pBlock);
/* Rewrites the block of a space after one of its arrays was replaced or added; writes
 * no disk when the block cannot be built. 0 / -1. */
int VELMSpaceBlockUpdate(const SPACE_BLOCK_UPDATE *pReq);

/* ---- space map writer ---- */

#define SPACE_MAP_TMP_FILE   "/tmp/space/space_mapping.xml.tmp"
#define SPACE_HISTORY_FOLDER "/etc/space"
#define SPACE_HISTORY_KEEP   20

/* Rebuilds /tmp/space/space_mapping.xml from the live arrays, volume groups and super
 * blocks, writes a dated detailed copy under /etc/space (the newest 20 kept) and the
 * space meta status file. The number of spaces written, -1 on failure. */
int VELMSpaceMapFileDump(void);
/* Unlinks the record (compared by address) from the list and returns it; null when it is
 * not in the list or for a null argument. */
SPACE_INFO *VELMSpaceSplitFromList(SPACE_INFO **ppList, SPACE_INFO *pSpace);

/* ---- partition plans (disk preparation) ---- */

/* One planned data partition; a singly linked plan. */
typedef struct _tag_SPACE_PARTITION {
    int32_t partNo;      /* 3, 5 and up, or -1 for a whole disk */
    uint64_t ullSize;    /* sectors */
    PVLIB_SZLIST pDisks; /* disk paths that get this partition */
    struct _tag_SPACE_PARTITION *pNext;
} SPACE_PARTITION;

typedef struct _tag_SPACE_RESERVED_REQ {
    int32_t flags;          /* SPACE_RESERVED_* */
    uint64_t ullDiskSize;   /* sectors */
    int *pLayoutVersion;    /* null: the system's layout */
} SPACE_RESERVED_REQ;

#define SPACE_RESERVED_TIER   1  /* the 16096 sectors kept free in each tier */
#define SPACE_RESERVED_SYSTEM 2  /* the system area before the first data partition */
#define SPACE_RESERVED_ALIGN  4  /* the disk size modulo 32 */

SPACE_PARTITION *VELMSpacePartitionListAlloc(void);
void VELMSpacePartitionListPush(SPACE_PARTITION **ppList, SPACE_PARTITION *pPart);
void VELMSpacePartitionListFree(SPACE_PARTITION *pList);
/* Sectors; 0 on error. */
uint64_t VELMSpaceDiskReservedSizeGet(const SPACE_RESERVED_REQ *pReq);

/* ---- free names and pool volume names ---- */

#define SPACE_NAME_VOLUME  1  /* "/volume%d" */
#define SPACE_NAME_MD      2  /* "/dev/md%d" */
#define SPACE_NAME_VG      3  /* "/dev/vg%d" from 1 */
#define SPACE_NAME_VG_HIGH 4  /* "/dev/vg%d" from 1000 */
#define SPACE_NAME_REUSE   5  /* "reuse_%d" */
#define SPACE_NAME_SSD     6  /* "ssd_%d" */

typedef struct _tag_SPACE_POOL_LV_PARSE_REQ {
    const VELM_BLOCK *pBlock;  /* needed for "lv" */
    const char *szLVName;
    const char *szVGPath;
} SPACE_POOL_LV_PARSE_REQ;

/* Pushes count free names of the kind in ascending order. 0 / -1. */
int VELMSpacePathUnusedGet(int kind, int count, PVLIB_SZLIST *ppList);
int VELMSpaceReuseIdGet(char *szBuf, int cbBuf);
/* 1 when a new super block of that space type gets a fresh reuse identifier. */
int SpaceIsReuseIdWanted(int spaceType, int isVolumeInPool);
/* What a logical volume of a pool carries, by its name. 0 / -1. */
int VELMSpacePoolLvNameParse(const SPACE_POOL_LV_PARSE_REQ *pReq, char *szOut, int cbOut, int *pKind);

#ifdef __cplusplus
}
#endif

#endif
