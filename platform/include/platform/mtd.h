/* MTD flash devices: the standard requests and the appliance kernel's private ones.
 *
 * On a character device every call is the real one. On a regular file named
 * "/dev/mtdN" under the system root (the simulated flash) the layer answers the
 * requests itself, keeps a journal of every call and applies the fault settings;
 * SIMULATED_FLASH.md describes its files. Any other path passes straight through. */
#ifndef PLATFORM_MTD_H
#define PLATFORM_MTD_H

#include <stdint.h>
#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Rewrites the FIS directory record of that name (issued on the directory's device). */
typedef struct {
    char name[16];
    uint32_t flash_base;
    uint32_t size;
    uint32_t data_length;
} VELM_MTD_FIS_ENTRY;

/* Moves or resizes the partition of the device the request is issued on. */
typedef struct {
    uint32_t offset;
    uint32_t size;
} VELM_MTD_PARTITION_SIZE;

/* The whole-flash layout: eight partitions counted in erase blocks. */
#define VELM_MSYS_PARTITIONS 8

/* One partition as the whole-flash kernel reports it. */
typedef struct {
    uint32_t size;
    uint32_t data_length;
} VELM_MSYS_PARTITION_INFO;

/* Private requests of the appliance kernel ('M' 22 to 26). */
#define VELM_MTD_IOC_SET_PARTITION_SIZE 0x80084d16UL /* arg: VELM_MTD_PARTITION_SIZE * */
#define VELM_MTD_IOC_SET_FIS_ENTRY 0x801c4d17UL      /* arg: VELM_MTD_FIS_ENTRY * */
#define VELM_MTD_IOC_MSYS_FORMAT 0x80044d18UL        /* arg: uint32_t * (block count) */
#define VELM_MTD_IOC_MSYS_PARTITION 0x80044d19UL     /* arg: uint32_t[8] block counts */
#define VELM_MTD_IOC_MSYS_GET_INFO 0x40044d1aUL      /* arg: VELM_MSYS_PARTITION_INFO[8] */

/* An open MTD device (or a plain file opened through the layer). */
typedef struct PLAT_MTD PLAT_MTD;

/* open(2) of szPath; null with errno set on failure. */
PLAT_MTD *PlatMtdOpen(const char *szPath, int flags);

/* Closes the device; 0, or -1 with errno. A null handle is ignored. */
int PlatMtdClose(PLAT_MTD *pMtd);

/* ioctl(2) on the device; 0, or -1 with errno. */
int PlatMtdIoctl(PLAT_MTD *pMtd, unsigned long request, void *pArg);

/* read(2) and write(2) at the device's position. */
ssize_t PlatMtdRead(PLAT_MTD *pMtd, void *pBuf, size_t cb);
ssize_t PlatMtdWrite(PLAT_MTD *pMtd, const void *pBuf, size_t cb);

#ifdef __cplusplus
}
#endif

#endif
