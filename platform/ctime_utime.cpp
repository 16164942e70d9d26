// Call 402: sets a path's creation time, kept in an extended attribute of our own.
#include <errno.h>
#include <stdio.h>
#include <sys/xattr.h>

#include "ctime_impl.hpp"

int VELMUtime(const char *szPath, const struct timespec *pCrTime)
{
    if (int err = velmplat::ForcedError(VELM_NR_UTIME)) {
        errno = err;
        return -1;
    }
    if (!szPath || !pCrTime) {
        errno = EFAULT;
        return -1;
    }
    char buf[64];
    int n = snprintf(buf, sizeof(buf), "%lld %ld", (long long)pCrTime->tv_sec,
                     (long)pCrTime->tv_nsec);
    if (setxattr(szPath, VELM_CRTIME_XATTR, buf, (size_t)n, 0) == 0)
        return 0;
    /* A file system that cannot keep the time answers as a kernel without the call. */
    if (errno == ENOTSUP || errno == EOPNOTSUPP)
        errno = ENOSYS;
    return -1;
}
