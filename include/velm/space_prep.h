/* Disks made ready for storage spaces: the data partitions a space's disks get (the
 * partition plan, including the tiers of a hybrid space), the disks' sizes and reserved
 * areas, the cleaning and creation of the partitions and the system partitions joined to
 * the system arrays; and the names of the logical volumes of a storage pool. The partition
 * plan record, the reserved-size request and the free-name kinds are in velm/space_ops.h. */
#ifndef VELM_SPACE_PREP_H
#define VELM_SPACE_PREP_H

#include <stdint.h>

#include "velm/raid.h"
#include "velm/space.h"
#include "velm/space_ops.h"
#include "vlib/szlist.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Data partition types. */
#define SPACE_DATA_PART_PRIMARY 1  /* partition 3 over the rest of each disk */
#define SPACE_DATA_PART_LOGICAL 2  /* logical partitions 5, 6, ... in tiers */
#define SPACE_DATA_PART_WHOLE   3  /* none: the disk itself is the member */

/* Partition number of a whole-disk member in a plan. */
#define SPACE_PART_WHOLE_DISK (-1)

/* Sectors kept free before each logical partition of a tier. */
#define SPACE_TIER_RESERVED 16096
/* A disk with less room than this (in sectors, 1 GiB) takes part in no further tier. */
#define SPACE_TIER_MIN_ROOM 0x1FFFFFULL

/* One disk's sizes in sectors. */
typedef struct _tag_SPACE_DISK_SIZE {
    char szPath[32];
    uint64_t ullSize;
    uint64_t ullUsable;   /* the size rounded down to a multiple of 32 */
    uint64_t ullUnalloc;  /* the size less the system area, rounded down to a multiple of 32 */
} SPACE_DISK_SIZE;

/* One data partition of a space: its number, first and last sector and size. */
typedef struct _tag_SPACE_LAYOUT_PARTITION {
    int32_t partNo;
    uint64_t ullStart;
    uint64_t ullEnd;
    uint64_t ullSize;
} SPACE_LAYOUT_PARTITION;

typedef struct _tag_SPACE_DISK_INIT_REQ {
    int32_t redundancy;      /* 1 or 2: disks a new hybrid space may lose */
    int32_t devType;         /* SPACE_DEV_* of the space */
    PVLIB_SZLIST pDisks;     /* the disks to prepare */
    int32_t useDiskLayout;   /* nonzero: the layout version of these disks, else the system's */
    SPACE_INFO *pSpace;      /* the space being expanded, or null for a new space */
    RAID_INFO *pRaid;        /* template of the array to be (its number decides for type 5) */
    int *pRaidLevel;         /* RAID_LEVEL_* of the array to be */
} SPACE_DISK_INIT_REQ;

/* The tiers of logical partitions made from the room of the space's and the new disks. */
typedef struct _tag_SPACE_LOGICAL_PLAN_REQ {
    int32_t startPartNo;     /* > 0 */
    int32_t redundancy;
    int32_t spaceDiskCount;
    int32_t newDiskCount;
    SPACE_DISK_SIZE *pSpaceDisks;
    SPACE_DISK_SIZE *pNewDisks;
    SPACE_PARTITION **ppOut;  /* the tiers are appended here */
    int32_t layoutVersion;
} SPACE_LOGICAL_PLAN_REQ;

/* Partitions the disks of the request: the plan, the system partitions (unless the disks
 * are whole-disk members), the data partitions. The partition paths (ppPaths) and the plan
 * (ppPlan) go to the caller when asked for; one of the two is required. 0 / -1. */
int VELMSpaceDiskInit(const SPACE_DISK_INIT_REQ *pReq, PVLIB_SZLIST *ppPaths, SPACE_PARTITION **ppPlan);
/* The disk preparation of a space about to be built, by its space type; *ppPaths receives
 * the partition paths or null. 0 / -1. */
int VELMSpaceBuildDiskInit(SPACE_INFO *pSpace, PVLIB_SZLIST pDisks, RAID_INFO *pRaid, PVLIB_SZLIST *ppPaths);
int VELMSpaceDiskDataPartitionPlan(const SPACE_DISK_INIT_REQ *pReq, SPACE_PARTITION **ppPlan, int *pType);
int VELMSpaceDiskDataPartitionTypeGet(int devType, const RAID_INFO *pRaid, int *pType);
/* One row per array of the space (partition 3 in row 0, partition n >= 5 in row n - 5):
 * the number of rows and the array in *ppArray (the caller frees it), -1. */
int VELMSpaceDiskDataPartitionLayoutGet(const SPACE_INFO *pSpace, SPACE_LAYOUT_PARTITION **ppArray);
/* Deletes partitions 3 to 128 of every disk of the plan's first element. 0 / -1. */
int VELMSpaceDiskDataPartitionClean(const SPACE_PARTITION *pPlan);
int VELMSpaceDiskDataPartitionCreate(int type, const SPACE_PARTITION *pPlan);
int VELMSpaceDiskSysPartitionCreateJoin(const VLIB_SZLIST *pDisks);
/* The disks' sizes in a new array (*ppArray must be null; the caller frees it): the
 * number of disks, -1. */
int VELMSpaceDiskSizeEnum(const VLIB_SZLIST *pDisks, int layoutVersion, SPACE_DISK_SIZE **ppArray);
/* Pushes the device path of every planned partition (the disk itself for a whole-disk
 * member) onto *ppList. 0 / -1. */
int VELMSpacePartitionDump2List(const SPACE_PARTITION *pPlan, PVLIB_SZLIST *ppList);
/* The size of a device in sectors; 0 on failure. */
uint64_t SpaceDevSizeGet(const char *szDevice);

/* ---- names of the logical volumes of a storage pool ---- */

typedef struct _tag_SPACE_POOL_LV_NAME_REQ {
    const char *szTargetPath;  /* "/volumeN", "lv" or an iSCSI target */
    const char *szVGPath;
    const char *szPresetName;  /* or null or empty */
} SPACE_POOL_LV_NAME_REQ;

/* The logical-volume name that carries the target ("volume_3", "lv", "iscsi_2"). 0 / -1. */
int VELMSpacePoolLvNameGet(const SPACE_POOL_LV_NAME_REQ *pReq, char *szOut, int cbOut);

#ifdef __cplusplus
}
#endif

#endif
