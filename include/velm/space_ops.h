/* Storage spaces, the operations on them: the builders of a space's super block, the
 * writer of the space map, the RAID actions that grow a hybrid space, and the checks of
 * whether a space can take a task with the disks offered. */
#ifndef VELM_SPACE_OPS_H
#define VELM_SPACE_OPS_H

#include <stdint.h>

#include "velm/raid.h"
#include "velm/space.h"
#include "velm/vspace_op.h"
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

/* ---- task checks and RAID actions ---- */

/* Tasks (4, 5, 7 and 8 are also action codes). */
#define SPACE_TASK_HYBRID          3
#define SPACE_TASK_REPAIR          4
#define SPACE_TASK_EXPAND          5
#define SPACE_TASK_NO_DISK         6
#define SPACE_TASK_BASIC_TO_RAID1  7
#define SPACE_TASK_RAID1_TO_RAID5  8
#define SPACE_TASK_RAID5_ONE_DISK  9
#define SPACE_TASK_RAID1_ADD       10
#define SPACE_TASK_RAID1_FILL      11
#define SPACE_TASK_NO_DISK_PARITY  21

/* Actions of a plan. */
#define SPACE_RAID_ACTION_CREATE        1  /* a new array for a new tier */
#define SPACE_RAID_ACTION_REPAIR        4  /* one member into a degraded array */
#define SPACE_RAID_ACTION_EXPAND        5  /* members added and the array grown */
#define SPACE_RAID_ACTION_BASIC_TO_RAID1 7 /* a second member for a one-disk RAID 1 */
#define SPACE_RAID_ACTION_RAID1_TO_RAID5 8 /* the member that joins the re-created array */

/* Error codes of the checks. */
#define VELM_ERR_DISK_IN_USE   0xDA00  /* a disk offered is used by a space */
#define VELM_ERR_TASK_REFUSED  0xD900  /* the space cannot take the task */

/* Disk-count and disk-size limits: max -1 no limit, 9999 any number. */
typedef struct _tag_SPACE_CANDO_LIMITS {
    int32_t maxDisks;
    int32_t minDisks;
    uint64_t ullMinDiskSize;  /* bytes; 0 no minimum */
} SPACE_CANDO_LIMITS;

typedef struct _tag_SPACE_RAID_ACTION {
    char szRaidPath[64];
    int32_t level;           /* RAID_LEVEL_* */
    int32_t action;          /* SPACE_RAID_ACTION_* */
    PVLIB_SZLIST pDevices;   /* partition device paths the action adds */
    uint64_t ullSize;        /* sectors of the plan element */
    struct _tag_SPACE_RAID_ACTION *pNext;
} SPACE_RAID_ACTION;

/* The progress record (SPACE_PROGRESS) is that of the layer operations. */
typedef void (*SPACE_PROGRESS_CB)(SPACE_PROGRESS *pProgress);

typedef struct _tag_SPACE_REPAIR_TARGET {
    int32_t newArray;       /* nonzero: the disks form a new array */
    char szRaidPath[128];   /* the array to repair when newArray is 0 */
} SPACE_REPAIR_TARGET;

typedef struct _tag_SPACE_REPAIR_ITEM {
    PVLIB_SZLIST pDisks;    /* the disks offered for the target */
    SPACE_REPAIR_TARGET *pTarget;
    struct _tag_SPACE_REPAIR_ITEM *pNext;
} SPACE_REPAIR_ITEM;

typedef struct _tag_SPACE_TASK_CTX {
    SPACE_INFO *pSpace;
    int32_t reserved1;
    PVLIB_SZLIST pNewDisks;       /* disk paths */
    int32_t reserved2[3];
    SPACE_REPAIR_ITEM *pRepairs;  /* null when the task is no repair */
    SPACE_PROGRESS_CB fnProgress;
} SPACE_TASK_CTX;

typedef struct _tag_SPACE_MINIMAL_SIZE_REQ {
    SPACE_INFO *pSpace;
    const char *szRaidPath;  /* null: all arrays */
    int *pLayoutVersion;
} SPACE_MINIMAL_SIZE_REQ;

/* Turns a partition plan for a hybrid space into array actions, in the order they run.
 * 0 with the list (nothing for other device types than those refused), -1. */
int VELMSpaceRaidActionDecide(int task, SPACE_INFO *pSpace, SPACE_PARTITION *pPlan, SPACE_RAID_ACTION **ppOut);
SPACE_RAID_ACTION *VELMSpaceRaidActionAlloc(void);
void VELMSpaceRaidActionFree(SPACE_RAID_ACTION *pList);
/* An empty list takes the action as head, else it goes right after the head. */
void VELMSpaceRaidActionInsert(SPACE_RAID_ACTION **ppList, SPACE_RAID_ACTION *pAction);
/* Adds the devices to the array and rewrites the space's super blocks with the disks it
 * gains. 0 / -1. */
int VELMSpaceRaidAddDisk(SPACE_TASK_CTX *pCtx, const char *szRaidPath, VLIB_SZLIST *pDevices);
/* Member-count limits of a RAID level. */
void SpaceRaidDiskLimitGet(int level, SPACE_CANDO_LIMITS *pLimits);

/* 1 can, 0 cannot. */
int VELMSpaceIsRaidCanDo(int task, const RAID_INFO *pRaid, SPACE_CANDO_LIMITS *pLimits);
/* 1 can, 0 cannot, -1 null space. */
int VELMSpaceCanDo(int task, const SPACE_INFO *pSpace, SPACE_CANDO_LIMITS *pLimits);
/* 1 can, 0 cannot (0xDA00 a disk is used, 0xD900 the space cannot). */
int VELMSpaceCanDoTask(int task, SPACE_TASK_CTX *pCtx);
/* 0 when the disks that are large enough are within the limits' counts, -1. */
int VELMSpaceDiskCheckLimit(const VLIB_SZLIST *pDisks, const SPACE_CANDO_LIMITS *pLimits);
/* 1 a disk is used by a space, 0 none (also for a null list), -1. */
int VELMSpaceDiskIsInUse(const VLIB_SZLIST *pDisks);
/* 0 every disk is large enough, 1 one is too small, -1. */
int VELMSpaceDiskIsSizeEnoughForAction(int task, const SPACE_INFO *pSpace, const VLIB_SZLIST *pDisks);
/* Bytes a new or replacing member needs. 0 / -1. */
int VELMSpaceMinimalDiskSizeGet(const SPACE_MINIMAL_SIZE_REQ *pReq, uint64_t *pullBytes);

#ifdef __cplusplus
}
#endif

#endif
