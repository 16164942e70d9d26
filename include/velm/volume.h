/* Volume paths: /volumeN (internal), /volumeXN, /volumeUSBN/..., /volumeSATAN/... */
#ifndef VELM_VOLUME_H
#define VELM_VOLUME_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Volume kinds (one bit each; also used as selection masks). */
#define VOLUME_TYPE_INTERNAL  1
#define VOLUME_TYPE_INTERNALX 2
#define VOLUME_TYPE_USB       4
#define VOLUME_TYPE_SATA      8

typedef struct _tag_VOLUME_ID {
    int32_t volNum;
    int32_t volType;
} VOLUME_ID;

typedef struct _tag_VOLUME_PATH_INFO {
    char szVolPath[128];
    int32_t volType;
} VOLUME_PATH_INFO;

/* 1 when szPath names a volume (pId filled), 0 when not, -1 for a missing argument (0x0D00). */
int VELMVolumePathTypeGet(const char *szPath, VOLUME_ID *pId);

/* Reduces a path to the root of its volume: 0 with pInfo filled; -1 for a missing argument
 * (0x0D00) or a path on no volume (error record untouched). Numbers and share words are
 * matched as whole path components. */
int VELMVolumePathParse(const char *szPath, VOLUME_PATH_INFO *pInfo);

/* For a path on a USB or eSATA volume: the GUID of the disk behind it (from
 * /tmp/usbguidtab or /tmp/esataguidtab) into szGuid and its partition number (0 for a
 * file system on the whole disk) into *pPartNo, returning 1. 0 for a path on any other
 * volume or a disk on another port; -1 on error. */
int VELMFSExtDevGuidPartNumGet(const char *szVolPath, char *szGuid, int cbGuid, int *pPartNo);

/* ---- mounted volumes ---- */

/* One known volume: a heap node of a list released with VELMMountVolInfoListFree. */
typedef struct _tag_VELMVOLINFOLIST {
    int32_t volNum;
    int32_t volType;    /* VOLUME_TYPE_* */
    int32_t container;  /* internal: the space's container type; 8 for a USB or eSATA path */
    int32_t fsType;     /* file-system code, -1 for an internal volume not mounted */
    char szDevice[32];
    int32_t mounted;
    char szMountPath[32];
    uint64_t ullAvailBytes;
    uint64_t ullTotalBytes;
    int32_t writable;
    struct _tag_VELMVOLINFOLIST *pNext;
} VELMVOLINFOLIST;

/* Container code of a node made for a USB or eSATA path. */
#define VOLINFO_CONTAINER_EXTERNAL 8

/* Status of an external volume or disk. */
#define EXT_VOL_STATUS_NORMAL   0
#define EXT_VOL_STATUS_CORRUPT  1  /* the mount options hold "corrupt" */
#define EXT_VOL_STATUS_CRASHED  2  /* the disk or the file system cannot be read */

/* The first mounted volume of one USB or eSATA disk. */
typedef struct _tag_EXT_VOL_INFO {
    uint64_t ullTotalMB;
    uint64_t ullUsedMB;
    int32_t status;  /* EXT_VOL_STATUS_* */
    char szShareName[128];
    char szSharePath[128];
    char szFSName[64];
    char szDisplayName[64];
    char szMountPath[128];
} EXT_VOL_INFO;

#define EXT_DISK_MAX_PARTS 512

/* One mounted partition of an external disk. */
typedef struct _tag_EXT_PART_INFO {
    int32_t partNo;  /* -1 for a file system on the whole disk */
    uint64_t ullTotalMB;
    uint64_t ullUsedMB;
    int32_t status;  /* EXT_VOL_STATUS_* */
    char szShareName[128];
    char szSharePath[128];
    char szFSName[64];
    char szDisplayName[64];
    char szMountPath[128];
    int32_t mounted;
} EXT_PART_INFO;

/* All mounted partitions of one USB or eSATA disk. */
typedef struct _tag_EXT_DISK_PARTS_INFO {
    uint64_t ullSizeMB;
    uint64_t ullReserved;  /* always 0 */
    int32_t status;        /* EXT_VOL_STATUS_NORMAL or EXT_VOL_STATUS_CRASHED */
    int32_t isBackupDisk;
    int32_t numParts;
    int32_t diskNum;       /* -1 until known */
    char szDisplayName[64];
    char szFSName[64];     /* of an unmounted backup disk */
    char *rgszShareNames[EXT_DISK_MAX_PARTS];
    EXT_PART_INFO parts[EXT_DISK_MAX_PARTS];
} EXT_DISK_PARTS_INFO;

struct _tag_SPACE_INFO;

/* The internal volumes by ascending number (at most one with firstOnly); NULL on failure. */
VELMVOLINFOLIST *VELMMountVolInfoEnum(int firstOnly);
/* Releases every node; NULL allowed. Returns NULL. */
VELMVOLINFOLIST *VELMMountVolInfoListFree(VELMVOLINFOLIST *pList);
/* The volume that holds szPath into *pNode (its link cleared). 0 / -1. */
int VELMMountVolInfoGet(const char *szPath, VELMVOLINFOLIST *pNode);
/* 1 when the volume that holds szPath is mounted writable, else 0. */
int VELMVolumeIsWritable(const char *szPath);
/* The volumes of the kinds in mask (VOLUME_TYPE_*; 0 means internal); NULL when none. */
VELMVOLINFOLIST *VELMMountVolAllEnum(int firstOnly, int mask);
/* The first mounted volume of a USB disk ("sdq") or of an eSATA disk. 0 / -1. */
int VELMDiskUSBDevGetVolInfo(const char *szDisk, EXT_VOL_INFO *pInfo);
int VELMSataGetVolInfo(const char *szDisk, EXT_VOL_INFO *pInfo);
/* All mounted partitions of a USB (isUSB 1) or eSATA (0) disk. 0 / -1. */
int VELMVolumePartsInfoGetByDev(const char *szDisk, EXT_DISK_PARTS_INFO *pInfo, int isUSB);
/* 1 when /tmp/satatab lists a disk, else 0. */
int VELMSataDevEnum(void);
/* 1 for a null space or one whose arrays crashed, volume group is not normal or that is
 * being built; else 0. */
int VELMSpaceIsCrashed(const struct _tag_SPACE_INFO *pSpace);

#ifdef __cplusplus
}
#endif

#endif
