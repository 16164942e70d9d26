/*
 * Reports a size in 512-byte sectors, from the file length for a regular file and from the
 * kernel's block-device request otherwise.
 */
#include <errno.h>
#include <stddef.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>

#include "platform/blockdev.h"

int PLATBlockDevSectors(int fd, unsigned long *pulSectors)
{
    if (!pulSectors) {
        errno = EINVAL;
        return -1;
    }
    struct stat st;
    if (fstat(fd, &st) != 0)
        return -1;
    // The division drops a partial last sector: 1000 bytes give 1.
    if (S_ISREG(st.st_mode)) {
        *pulSectors = (unsigned long)(st.st_size / 512);
        return 0;
    }
    unsigned long sectors = 0;
    if (ioctl(fd, BLKGETSIZE, &sectors) != 0)
        return -1;
    *pulSectors = sectors;
    return 0;
}
