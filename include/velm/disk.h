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

#ifdef __cplusplus
}
#endif

#endif
