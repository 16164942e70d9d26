/* md RAID arrays: the array and member records, their status, the list of arrays and
 * searches over it, the health of a disk in the system arrays, and the operations that
 * create, assemble, grow, stop and remove arrays and change their members. */
#ifndef VELM_RAID_H
#define VELM_RAID_H

#include <stdint.h>
#include <linux/raid/md_u.h>

#include "vlib/szlist.h"

#ifdef __cplusplus
extern "C" {
#endif

/* One bit per level. */
typedef uint32_t RAID_LEVEL_BIT;
#define RAID_LEVEL_0      1
#define RAID_LEVEL_1      2
#define RAID_LEVEL_5      4
#define RAID_LEVEL_6      8
#define RAID_LEVEL_10     16
#define RAID_LEVEL_LINEAR 32

/* Array status. */
#define RAID_STATUS_NORMAL   1
#define RAID_STATUS_DEGRADED 2
#define RAID_STATUS_CRASHED  4

/* Member status; RAID_DISK_NOT_MEMBER is only a health answer, never a member's. */
#define RAID_DISK_IN_SYNC    1
#define RAID_DISK_FAULTY     2
#define RAID_DISK_ERROR      4
#define RAID_DISK_SPARE_SLOT 8  /* a spare that holds a slot: being rebuilt into the array */
#define RAID_DISK_SPARE      16
#define RAID_DISK_NOT_MEMBER 32

/* Rebuild state. */
#define RAID_REBUILD_IDLE    0
#define RAID_REBUILD_RUNNING 1
#define RAID_REBUILD_PENDING 2

/* Key kinds of RAID_LIST_FILTER. */
#define RAID_FILTER_KEY_PATH   1  /* the key is an array path */
#define RAID_FILTER_KEY_MEMBER 2  /* the key is a member's device path */

typedef struct _tag_RAID_DISK {
    char szDevPath[128];  /* "/dev/sda3" */
    int32_t status;       /* RAID_DISK_* */
    int32_t slot;         /* -1 when the member has none */
    struct _tag_RAID_DISK *pNext;
} RAID_DISK;

typedef struct _tag_RAID_REBUILD_STATUS {
    int32_t state;      /* RAID_REBUILD_* */
    uint64_t ullDone;   /* sectors done */
    uint64_t ullTotal;  /* sectors to do */
} RAID_REBUILD_STATUS;

typedef struct _tag_RAID_INFO {
    int32_t mdNum;                /* N of /dev/mdN */
    char szPath[128];             /* "/dev/mdN" */
    char szUUID[64];              /* left empty by VELMRaidInfoGet */
    RAID_LEVEL_BIT level;         /* 0 for a level without a bit */
    int32_t metaMajor;
    int32_t metaMinor;
    int32_t status;               /* RAID_STATUS_* */
    RAID_REBUILD_STATUS rebuild;
    uint64_t ullSize;             /* array size in bytes */
    uint64_t ullComponentSize;    /* bytes used on each member; 0 for RAID 0 and linear */
    int32_t raidDisks;
    int32_t activeDisks;
    int32_t spareDisks;
    RAID_DISK *pDisks;
} RAID_INFO;

/* A list of arrays; the reference count lives in the head node. */
typedef struct _tag_RAID_LIST {
    RAID_INFO *pInfo;
    struct _tag_RAID_LIST *pNext;
    int32_t refCount;
} RAID_LIST;

typedef struct _tag_RAID_LIST_FILTER {
    const char *szKey;       /* or null */
    const int *pRebuild;     /* or null; 0 not resynchronising, 1 resynchronising */
    const int *pPartNum;     /* or null */
    int keyKind;             /* RAID_FILTER_KEY_* */
} RAID_LIST_FILTER;

typedef struct _tag_RAID_SYSTEM_INFO {
    RAID_INFO *pRoot;  /* /dev/md0 */
    RAID_INFO *pSwap;  /* /dev/md1 */
} RAID_SYSTEM_INFO;

typedef struct _tag_RAID_METADATA_VERSION {
    int32_t major;
    int32_t minor;
} RAID_METADATA_VERSION;

typedef struct _tag_RAID_CREATE_PARAM {
    const char *szPath;
    const RAID_METADATA_VERSION *pVersion;  /* null: "1.2" */
    RAID_LEVEL_BIT level;
    int32_t spares;
    int32_t raidDevices;
    uint64_t ullSize;          /* bytes per member; 0: none given */
    PVLIB_SZLIST pMembers;     /* member device paths */
    int32_t resync;            /* 0: the new array is declared clean */
} RAID_CREATE_PARAM;

typedef struct _tag_RAID_ASSEMBLE_PARAM {
    const char *szPath;
    const char *szUUID;        /* or null */
    int32_t unused;
    int32_t force;
    PVLIB_SZLIST pMembers;     /* member device paths */
} RAID_ASSEMBLE_PARAM;

typedef struct _tag_RAID_SUPERBLOCK {
    int32_t metaMajor;
    int32_t metaMinor;
    char szUUID[64];
    char szArrayPath[64];  /* "/dev/md" and the preferred number */
    RAID_LEVEL_BIT level;
    int32_t raidDevices;
    int32_t role;          /* this device's slot, -1 for a spare */
    int32_t events;
} RAID_SUPERBLOCK;

/* ---- records and lists ---- */

RAID_INFO *VELMRaidInfoAlloc(void);
RAID_DISK *VELMRaidDiskListAlloc(void);
/* Frees the members and the record; null allowed. Returns null. */
RAID_INFO *VELMRaidInfoFree(RAID_INFO *pInfo);
void VELMRaidDiskListFree(RAID_DISK *pList);
/* Puts the member at the head of *ppList. 0 / -1 (0x0200 for a missing argument). */
int VELMRaidDiskListPush(RAID_DISK **ppList, RAID_DISK *pDisk);
/* A deep copy (members in reversed order), or null. */
RAID_INFO *VELMRaidInfoDup(const RAID_INFO *pInfo);
/* Adds a node: the head of an empty list, else right after the head. 0 / -1. */
int VELMRaidListPush(RAID_LIST **ppList, RAID_INFO *pInfo);
/* Drops one reference; frees every node and record with the last. Null when freed. */
RAID_LIST *VELMRaidListFree(RAID_LIST *pList);
/* Nodes that hold a record; -1 (0x0D00) for a null list. */
int VELMRaidListCount(const RAID_LIST *pList);
/* Members whose status shares a bit with mask; 0 (0x0D00) for a null list. */
int VELMRaidDiskCount(const RAID_DISK *pList, int mask);

/* ---- reading ---- */

/* The md requests on an array descriptor. 0, or -1 (0x0D00 missing output, 0x0600 not
 * active, 0x8000 other failures or an unknown status value). */
int VELMRaidIoctlInfo(int fd, mdu_array_info_t *pInfo);
int VELMRaidIoctlSize(int fd, uint64_t *pullSize);
int VELMRaidIoctlStatus(int fd, int *pStatus);

/* 1 and a new record, 0 when the device is no active array, -1 on error. */
int VELMRaidInfoGet(const char *szPath, RAID_INFO **ppInfo);
/* 1 when the array answers GET_ARRAY_INFO, 0 when not active, -1 on error. */
int VELMRaidIsDetected(const char *szPath);
/* 1 when the array's state begins with "clean", 0 otherwise, -1 on error. */
int VELMRaidCheckActive(const char *szPath);
/* Pushes "/dev/mdN" for every active array. 0 / -1. */
int VELMRaidPathEnum(PVLIB_SZLIST *ppList);
/* The number of arrays read into *ppList, or -1. */
int VELMRaidInfoEnum(RAID_LIST **ppList);
int VELMRaidDiskListGet(const char *szPath, RAID_DISK **ppList);
/* A member from its sysfs directory (/sys/block/md2/md/dev-sda3). 0 / -1. */
int VELMRaidDiskCreate(const char *szDir, RAID_DISK **ppDisk);
/* 1 (and the member) when a member lies on the disk of szDevPath, else 0; -1. */
int VELMRaidDiskListSearch(RAID_DISK *pList, const char *szDevPath, RAID_DISK **ppFound);
/* 1 and the first array that meets every filter member given, 0 when none, -1. */
int VELMRaidListSearch(RAID_LIST *pList, const RAID_LIST_FILTER *pFilter, RAID_INFO **ppFound);
int VELMRaidDecideStatus(const mdu_array_info_t *pArray, const RAID_DISK *pList, int *pStatus);
/* How many members the level can lose, -1 for an unknown level. */
int VELMRaidParityDiskCount(RAID_LEVEL_BIT level, int raidDisks);
int VELMRaidRebuildStatusGet(int fd, RAID_REBUILD_STATUS *pStatus);
/* Sums of sectors done and to do over the arrays' rebuilds. 0 / -1. */
int VELMRaidRebuildProgressCaculate(const VLIB_SZLIST *pPaths, uint64_t *pullDone,
                                    uint64_t *pullTotal);
int VELMRaidSystemGet(RAID_SYSTEM_INFO *pSys);
void VELMRaidSystemFree(RAID_SYSTEM_INFO *pSys);
/* Member status of the disk in /dev/md0 and /dev/md1 (RAID_DISK_NOT_MEMBER when absent).
 * 1 when it is in at least one, 0 when in neither, -1. */
int VELMRaidSystemDiskStatusDetailGet(const RAID_SYSTEM_INFO *pSys, const char *szDisk,
                                      int *pRootStatus, int *pSwapStatus);
/* The disk's health in the system arrays: RAID_STATUS_NORMAL when its root member is
 * healthy and its swap member is healthy or, for a disk not meant to carry swap, absent;
 * RAID_STATUS_DEGRADED otherwise. 1, or 0 with RAID_DISK_NOT_MEMBER for a disk in
 * neither array; -1. */
int VELMRaidSystemDiskStatusGet(const RAID_SYSTEM_INFO *pSys, const char *szDisk, int *pStatus);
/* The bytes each member partition needs beyond the array's component size. */
uint64_t VELMRaidReservedSizeGet(void);

/* ---- operations ---- */

/* Creates the array (mdadm -C); "missing" stands for each slot without a member. 0 / -1. */
int VELMRaidCreate(const RAID_CREATE_PARAM *pParam);

int VELMRaidAdd(const char *szPath, const char *szMember);
/* Partition 1 of the disk into /dev/md0 and, for a disk that carries swap, partition 2
 * into /dev/md1. */
int VELMRaidSystemAdd(const char *szDisk);
int VELMRaidDevCountChange(const char *szPath, int added);
int VELMRaidRemoveDisk(const char *szPath, const char *szMember, int failFirst);
/* 0 once mdadm has run, whatever it did; -1 for bad arguments. */
int VELMRaidAssemble(const RAID_ASSEMBLE_PARAM *pParam);
int VELMRaidAssembleByInfo(const RAID_INFO *pInfo);
int VELMRaidStop(const char *szPath);
int VELMRaidRemove(const RAID_INFO *pInfo);
void VELMRaidCleanSuperblock(const RAID_INFO *pInfo, const char *szUUID);
int RaidZeroSuperblock(const char *szDevPath);
/* 1 when the device has an md super block, 0 when not, -1. */
int VELMRaidSuperblockGet(const char *szDevPath, RAID_SUPERBLOCK *pSb);
/* 1 with the UUID, 0 when the array is not active, -1. */
int VELMRaidUUIDGet(const char *szPath, char *szUUID, int cbUUID);
/* 1 when the disk (or its partition) carries the array's UUID, else 0. */
int VELMRaidIsDiskBelongTo(RAID_INFO *pInfo, const char *szDisk, int partNum);
/* Waits for the array's rebuild to end; -1 when its status is not in the mask. */
int VELMRaidRebuildWait(const char *szPath, int statusMask);
int VELMRaidBadSectorRemap(const char *szPath, int enable);
int VELMRaidGenDataScrubbingFilePath(const char *szDevPath, char *szBuf, int cbBuf);
int VELMRaidRemoveDataScrubbing(const char *szDevPath);

#ifdef __cplusplus
}
#endif

#endif
