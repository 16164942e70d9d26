/* Block-device size requests and statfs. On a block device the kernel is asked;
 * a regular file standing in for a disk (tests) answers from its size. */
#ifndef PLATFORM_BLOCKDEV_H
#define PLATFORM_BLOCKDEV_H

#include <stdint.h>
#include <sys/vfs.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The device's size in bytes (BLKGETSIZE64). 0, or -1 with errno set. */
int PLATBlockDevSize64(int fd, uint64_t *pullBytes);

/* The device's size in 512-byte sectors (BLKGETSIZE). 0, or -1 with errno set. */
int PLATBlockDevSectors(int fd, unsigned long *pulSectors);

/* statfs of a path. 0, or -1 with errno set. */
int PLATStatfs(const char *szPath, struct statfs *pStat);

#ifdef __cplusplus
}
#endif

#endif
