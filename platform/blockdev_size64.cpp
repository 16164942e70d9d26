/*
 * Reports a size in bytes, from the file length for a regular file and from the kernel's
 * block-device request otherwise.
 */
#include <errno.h>
#include <stddef.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>

#include "platform/blockdev.h"

int PLATBlockDevSize64(int fd, uint64_t *pullBytes)
{
    if (!pullBytes) {
        errno = EINVAL;
        return -1;
    }
    struct stat st;
    if (fstat(fd, &st) != 0)
        return -1;
    if (S_ISREG(st.st_mode)) {
        *pullBytes = (uint64_t)st.st_size;
        return 0;
    }
    // A local takes the answer, so a failed request leaves *pullBytes untouched.
    uint64_t bytes = 0;
    if (ioctl(fd, BLKGETSIZE64, &bytes) != 0)
        return -1;
    *pullBytes = bytes;
    return 0;
}
