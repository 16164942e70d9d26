/* Disk names, partition names and paths, the system partition's device, sector reads. */
#ifndef VELM_DISK_H
#define VELM_DISK_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Container type bits of a disk's place. */
#define DISK_CNR_INTERNAL 1
#define DISK_CNR_EBOX     2
#define DISK_CNR_USB      4
#define DISK_CNR_SATA     8
#define DISK_CNR_CACHE    32

typedef struct _tag_DISK_PATH_INFO {
    int diskIdx;
    int cnrType;
    int cnrIdx;
    int partNum;
} DISK_PATH_INFO;

/* The place of a disk or partition (sdb, sdb3, /dev/sdb3). The record is cleared first,
 * so a name that cannot be classified leaves it zero. 0 / -1. */
int VELMDiskPathParse(const char *szDiskPath, DISK_PATH_INFO *pInfo);

/* The partition number at the end of szName (0 when none, -1 on failure); szDisk
 * receives the name without it ("sda10" gives "sda" and 10, "md0" gives "md0" and 0). */
int VELMDiskPartitionNumGet(const char *szName, char *szDisk, int cbDisk);

/* Copies szPartPath up to its first decimal digit ("/dev/sdb3" gives "/dev/sdb"). */
int VELMDiskPartitionNumRemove(const char *szPartPath, char *szDiskPath, int cbDiskPath);

/* "sdb" (or "/dev/sdb") and 3 give "sdb3". */
int VELMDiskDevicePartitionNameGet(const char *szDisk, int number, char *szName, int cbName);

/* "sdb" (or "/dev/sdb") and 3 give "/dev/sdb3". */
int VELMDiskDevicePartitionPathGet(const char *szDisk, int number, char *szPath, int cbPath);

/* The device of the system partition: "/dev/md0" on a model with RAID, else "/dev/sda1". */
int VELMDiskSysDevicePathGet(char *szDevPath, int cbDevPath);

/* The device of the first data partition: "/dev/md2" with RAID, else "/dev/sda3". */
int VELMDiskFirstDataDevicePathGet(char *szDevPath, int cbDevPath);

/* The number under which an external disk (portType 4 USB, 2 eSATA) is shown to the
 * user, from its GUID and the number map. 0, or -1 with *pNumber -1. */
int VELMDiskDevGetPostfixNumber(const char *szDiskName, int *pNumber, int portType);
int VELMDiskGuidGetPostfixNumber(const char *szGuid, int *pNumber, int portType);

/* The container and position of a disk; expansion-unit disks are resolved through the
 * live unit list. 0 / -1. */
int VELMDiskGetCnrIdxShift(const DISK_PATH_INFO *pInfo, const char *szDiskName, int *pCnrIdx,
                           int *pDiskIdx);

/* Reads 512 bytes of a sector of a device given as a name or a "/dev/" path. */
int VELMReadOneSectorFromDev(const char *szDev, uint32_t sector, void *pBuf);

/* The size of a device in 512-byte sectors: 1, 0 when it does not exist (an empty bay,
 * ENXIO), -1 on failure. */
int VELMDiskSizeGet(const char *szDevPath, uint64_t *pSectors);

/* The list of internal disks that carry swap ("swap_disks" of the settings file).
 * op VELM_SWAP_ADD adds the disk, VELM_SWAP_REMOVE removes it. 0 / -1. */
#define VELM_SWAP_ADD    0
#define VELM_SWAP_REMOVE 1
int VELMDiskAssignToSwap(const char *szDisk, int op);
/* 1 listed, 0 not listed or not an internal disk, 2 no swap list known, -1 on failure. */
int VELMDiskIsAssignedToSwap(const char *szDisk);

/* One disk (VELMDiskInfoGet allocates it, VELMDiskInfoFree releases it). */
typedef struct _tag_DISK_INFO {
    DISK_PATH_INFO location;   /* as VELMDiskPathParse gives it */
    char szDevPath[128];       /* "/dev/" and the disk name without partition number */
    char szModel[128];         /* the kernel's model text, newline removed */
    uint64_t size;             /* bytes, whole 512-byte sectors */
    int temperature;           /* degrees Celsius, -1 without a reading */
} DISK_INFO;

/* 1 with a new record, 0 when the disk does not exist (an empty bay), -1 on failure. */
int VELMDiskInfoGet(const char *szDisk, DISK_INFO **ppInfo);
/* Releases a record; NULL allowed. */
void VELMDiskInfoFree(DISK_INFO *pInfo);

/* The size of "/dev/<szDiskName>" in MiB. 0 / -1. */
int VELMDiskUSBGetInfo(const char *szDiskName, uint64_t *pMegabytes);
/* 1 when the device opens and reports a size, 0 otherwise, -1 for a null path. */
int VELMDiskIsExist(const char *szDevPath);
/* The kernel's model text of the disk into szModel. 0 / -1. */
int VELMLnxDiskGetModel(const char *szDevPath, char *szModel, int cbModel);
/* Degrees Celsius from the disk's SMART attributes, 0 for a reading of 201 or more,
 * -1 without a reading. */
int VELMDiskTemperatureGet(const char *szDevPath);
/* 1 when the disk's SCSI device state begins with "running", else 0. */
int VELMDiskIsRunning(const char *szDevPath);
/* 1 when the disk hangs on the SoC's "mvSata" controller, 0 when not, -1 on failure. */
int VELMDiskIsMvSocDriver(const char *szDisk);
/* The kind of a disk's command set: 0 for every disk. */
int VELMDiskKindGet(const char *szDevPath);

/* The progress of a running copy of the disk (from its status file) in MiB. 0 / -1. */
int VELMDiskDdStatusGet(const char *szDisk, uint64_t *pDoneMB, uint64_t *pTotalMB);
/* Ends the running copy of the disk. 0 / -1. */
int VELMDiskDdCancel(const char *szDisk);

#ifdef __cplusplus
}
#endif

#endif
