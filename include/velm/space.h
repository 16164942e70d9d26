/* Storage spaces: the space record with its filter and list operations, the disks,
 * container type and UUID of a space, the build files of spaces being built, the space
 * map reader, and the space super block on every member disk. */
#ifndef VELM_SPACE_H
#define VELM_SPACE_H

#include <stdint.h>

#include "velm/lvm.h"
#include "vlib/szlist.h"

#ifdef __cplusplus
extern "C" {
#endif

struct _tag_RAID_INFO;
struct _tag_RAID_LIST;

/* SPACE_TYPE: bit values, combined in filters. */
#define SPACE_TYPE_VOLUME    1
#define SPACE_TYPE_ISCSI     2
#define SPACE_TYPE_POOL      4
#define SPACE_TYPE_SSD_CACHE 8
#define SPACE_TYPE_UNUSED    16
typedef uint32_t SPACE_TYPE;

/* Device types of a space. */
#define SPACE_DEV_VG_PART5    1  /* a volume group whose arrays have members on partition 5 */
#define SPACE_DEV_MD          2  /* an md array, or another volume group (the default) */
#define SPACE_DEV_DISK        3  /* a disk itself */
#define SPACE_DEV_MD_ABOVE100 4  /* every array numbered above 100 */
#define SPACE_DEV_MD_MIXED    5  /* arrays up to 100 and above 100 */
#define SPACE_DEV_VG_PART3    6  /* a volume group of several arrays on partition 3 */

/* Status flags. */
#define SPACE_STATUS_CRASHED   1
#define SPACE_STATUS_DEGRADED  2
#define SPACE_STATUS_VG_BAD    4
#define SPACE_STATUS_BUILDING  8

/* Activity. */
#define SPACE_ACTIVITY_IDLE     1
#define SPACE_ACTIVITY_SYNCING  2
#define SPACE_ACTIVITY_BUILDING 3

/* Container types. */
#define SPACE_CONTAINER_CROSS    1  /* disks in more than one container */
#define SPACE_CONTAINER_INTERNAL 2  /* internal bays only */
#define SPACE_CONTAINER_EBOX     4  /* one expansion unit only */

/* The status record of a space, copied as a whole when build progress is merged. */
typedef struct _tag_SPACE_STATUS {
    int32_t flags;         /* SPACE_STATUS_* */
    int32_t activity;      /* SPACE_ACTIVITY_* */
    int32_t progressKind;  /* 12, 13, 14, -1 none; the build task of a space being built */
    int32_t buildStep;
    uint64_t ullDone;
    uint64_t ullTotal;
    int32_t builderPid;
    int32_t statusWord;
} SPACE_STATUS;

typedef struct _tag_SPACE_INFO {
    char szPath[128];
    char szReference[257];
    char szPoolPath[128];
    char szSnapOriginPath[128];
    char szTopLayerPath[128];
    int32_t devType;        /* SPACE_DEV_* */
    SPACE_STATUS status;
    int32_t containerType;  /* SPACE_CONTAINER_* */
    int32_t spaceType;      /* SPACE_TYPE_* */
    int32_t raidRedundancy;
    uint64_t ullSize;       /* bytes */
    LVM_VG_INFO *pVG;
    struct _tag_RAID_LIST *pRaidList;
    struct _tag_SPACE_INFO *pNext;
} SPACE_INFO;

/* A null member means "any". */
typedef struct _tag_SPACE_FILTER {
    const char *szReference;
    const char *szSpacePath;
    const char *szDiskPath;
    const char *szVGPath;
    const char *szVGUUID;
    const char *szRaidPath;
    const char *szPoolPath;
    const int32_t *pActivity;
    const uint32_t *pSpaceType;
} SPACE_FILTER;

typedef struct _tag_SPACE_BUILD {
    int32_t pid;
    int32_t seq;
    int32_t spaceType;
    int32_t devType;
    int32_t buildTask;
    int32_t step;
    char szPath[257];
    PVLIB_SZLIST pBuildingDevs;
    PVLIB_SZLIST pDisks;
    char szPoolPath[128];
    int32_t raidLevel;
    int32_t isAddSpare;
    char szReuseSpaceId[128];
    struct _tag_SPACE_BUILD *pNext;
    char szTargetSpacePath[257];
} SPACE_BUILD;

typedef struct _tag_SPACE_DISK_CONTAINER {
    int32_t type;  /* SPACE_CONTAINER_* */
    int32_t internalCount;
    int32_t eboxCount;
} SPACE_DISK_CONTAINER;

/* Space records. */
int VELMSpaceInfoSearch(SPACE_INFO *pList, const SPACE_FILTER *pFilter, SPACE_INFO **ppFound);
int VELMSpaceFilterMatch(const SPACE_FILTER *pFilter, const SPACE_INFO *pSpace);
SPACE_INFO *VELMSpaceInfoAlloc(void);
int VELMSpaceInfoPush(SPACE_INFO **ppList, SPACE_INFO *pSpace);
void VELMSpaceInfoListFree(SPACE_INFO *pList);
char *VELMSpaceUuidGet(const SPACE_INFO *pSpace);
int VELMSpaceDeviceSizeGet(const char *szDevPath, uint64_t *pullSize);
int VELMSpaceDiskEnum(const SPACE_INFO *pSpace, PVLIB_SZLIST *ppList);
int VELMSpaceDiskListContainerType(const VLIB_SZLIST *pList, SPACE_DISK_CONTAINER *pOut);
int VELMSpaceIsCrossEBox(const VLIB_SZLIST *pList);

/* Build files "/tmp/space/space_building_<pid>_<seq>". */
int VELMSpaceBuildFileGet(SPACE_BUILD **ppList);
SPACE_BUILD *VELMSpaceBuildFileObjectAlloc(void);
void VELMSpaceBuildListFree(SPACE_BUILD *pList);
void VELMSpaceBuildInsert(SPACE_BUILD **ppList, SPACE_BUILD *pBuild);

/* The spaces of the space map refreshed from the live system, with the spaces being built,
 * that match the filter (*ppList must be null): the number of spaces, -1 on error. */
int VELMSpaceInfoEnum(const SPACE_FILTER *pFilter, SPACE_INFO **ppList);
int VELMSpaceInfoEnumByType(SPACE_TYPE mask, SPACE_INFO **ppList);
/* The spaces whose path is szPath: 1, 0 none, -1 on error. */
int VELMSpaceInfoGet(const char *szPath, SPACE_INFO **ppList);

/* The space map file. */
#define SPACE_MAP_FILE "/tmp/space/space_mapping.xml"
int VELMSpaceMapFileParse(const char *szPath, SPACE_INFO **ppList);

/* The space super block at byte 20480 of every member disk. */
#define VELM_BLOCK_MAGIC    "VELMARIS_SUPER_BLOCK"
#define VELM_BLOCK_OFFSET   20480
#define VELM_BLOCK_VERSION  5
#define VELM_BLOCK_CACHE_NONE 3

typedef struct _tag_VELM_BLOCK {
    char szMagic[64];
    uint32_t version;
    int32_t spaceType;
    char szReference[256];
    char szReuseSpaceId[128];
    char szDescription[512];
    int32_t crossEBox;
    int32_t cacheState;
    char szCacheReference[256];
    int32_t hasLVM;
    char szVGPath[128];
    char szVGUUID[256];
    int32_t designedPVCount;
    PVLIB_SZLIST pRaidUUIDs;
} VELM_BLOCK;

VELM_BLOCK *VELMSpaceBlockAlloc(void);
void VELMSpaceBlockFree(VELM_BLOCK *pBlock);
void VELMSpaceBlockReset(VELM_BLOCK *pBlock);
int VELMSpaceDiskBlockGet(const char *szPath, VELM_BLOCK *pBlock);
int VELMSpaceDiskBlockSet(const VLIB_SZLIST *pPaths, const VELM_BLOCK *pBlock);
int VELMSpaceDiskBlockRemove(const VLIB_SZLIST *pPaths);
int VELMSpaceBlockGet(const SPACE_INFO *pSpace, VELM_BLOCK *pBlock);
int VELMSpaceRaidBlockGet(const struct _tag_RAID_INFO *pRaid, VELM_BLOCK *pBlock);
int VELMSpaceBlockSet(const SPACE_INFO *pSpace, const VELM_BLOCK *pBlock);
int VELMSpaceBlockRemove(const SPACE_INFO *pSpace);

#ifdef __cplusplus
}
#endif

#endif
