/* The md requests on an array device: the array record, the size, and the appliance
 * kernel's two private requests (array status and resync state). On a block device the
 * kernel is asked (the private requests only in a build for the appliance kernel,
 * VELM_APPLIANCE_KERNEL); a regular file standing for an array under the system root
 * answers from that array's settings (SIMULATED_MD.md). */
#ifndef PLATFORM_MD_H
#define PLATFORM_MD_H

#include <stddef.h>
#include <stdint.h>
#include <linux/fs.h>
#include <linux/major.h>
#include <linux/raid/md_u.h>
#include <sys/ioctl.h>

#ifdef __cplusplus
extern "C" {
#endif

/* What the resync request fills: a word that is not 0 while the array resynchronises,
 * then the sectors done and the sectors to do. */
typedef struct _tag_PLAT_MD_SYNC {
    uint64_t ullSyncing;
    uint64_t ullDone;
    uint64_t ullTotal;
} PLAT_MD_SYNC;

/* The appliance kernel's private requests, encoded as this host encodes them. */
#define PLAT_MD_STATUS _IOR(MD_MAJOR, 0x61, int32_t)      /* 0 normal, 1 degraded, 2 crashed */
#define PLAT_MD_SYNC_STATUS _IOR(MD_MAJOR, 0x60, PLAT_MD_SYNC)

/* Issues GET_ARRAY_INFO (mdu_array_info_t), BLKGETSIZE64 (uint64_t), PLAT_MD_STATUS
 * (int32_t) or PLAT_MD_SYNC_STATUS (PLAT_MD_SYNC) on an array's descriptor.
 * 0, or -1 with errno (ENODEV: the array is not active; ENOTTY: not an md request). */
int PlatMdIoctl(int fd, unsigned long request, void *pArg);

/* The device numbers of an array's descriptor. 0, or -1 with errno. */
int PlatMdDevNumber(int fd, unsigned *pMajor, unsigned *pMinor);

#ifdef __cplusplus
}
#endif

#endif
