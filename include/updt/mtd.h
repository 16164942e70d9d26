/* The MTD flash devices and the FIS directory that describes the flash. */
#ifndef UPDT_MTD_H
#define UPDT_MTD_H

#include <stdint.h>

/* VELM_MTD_FIS_ENTRY, the record VELMMTDModifyFISEntry takes, is the record of the flash
 * driver's private request, which the stand-in layer owns. */
#include "platform/mtd.h"

#ifdef __cplusplus
extern "C" {
#endif

/* One FIS directory record in host byte order. In flash it is 256 bytes with every
 * word big-endian; desc_rest keeps bytes 36 to 255 (padding and checksums) as stored. */
typedef struct {
    char name[16];
    uint32_t flash_base;
    uint32_t mem_base;
    uint32_t size;
    uint32_t entry_point;
    uint32_t data_length;
    unsigned char desc_rest[220];
} FIS_DIR_ENTRY;

#define VELM_FIS_RECORD_SIZE 256
/* The size of mtd_info_user, the least a device-information buffer must hold. */
#define VELM_MTD_INFO_SIZE 32

/* MEMGETINFO into the zeroed buffer (at least VELM_MTD_INFO_SIZE bytes). */
int VELMMTDGetDeviceInfo(const char *szDevice, void *pBuf, int cbBuf);

/* Erases the whole device. */
int VELMMTDErasePartition(const char *szDevice);

/* flag 1 locks the whole device, any other flag unlocks it. */
int VELMMTDILock(const char *szDevice, int flag);
int VELMMTDUnlock(const char *szDevice);

/* Reads the FIS directory of szDevice into pBuf (FIS_DIR_ENTRY records) and returns the
 * record count, with *pcbOut := count x 256. pBuf null with cbBuf 0 asks for the size. */
int VELMMTDGetPartitionInfo(const char *szDevice, FIS_DIR_ENTRY *pBuf, int cbBuf, int *pcbOut);

/* Rewrites the FIS directory record of pEntry->name (issued on the directory's device). */
int VELMMTDModifyFISEntry(const char *szDevice, const VELM_MTD_FIS_ENTRY *pEntry);

/* Moves the partition of szDevice to offset with the given size. */
int VELMMTDModifyPartitionSize(const char *szDevice, uint32_t offset, uint32_t size);

#ifdef __cplusplus
}
#endif

#endif
