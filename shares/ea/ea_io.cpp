/*
 * Repeats a positional read or write, through the call passed in, until cb bytes are moved,
 * resuming after short transfers and EINTR.
 */
#include <errno.h>
#include <unistd.h>

#include "ea_int.hpp"

ssize_t velm::ea::ReadAt(int fd, void *pBuf, size_t cb, off_t off, PreadFn readAt)
{
    size_t done = 0;
    while (done < cb) {
        ssize_t n = readAt(fd, (char *)pBuf + done, cb - done, off + (off_t)done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        // End of file: the caller gets the bytes read so far, fewer than cb.
        if (n == 0)
            break;
        done += (size_t)n;
    }
    return (ssize_t)done;
}

bool velm::ea::WriteAt(int fd, const void *pBuf, size_t cb, off_t off, PwriteFn writeAt)
{
    size_t done = 0;
    while (done < cb) {
        ssize_t n = writeAt(fd, (const char *)pBuf + done, cb - done, off + (off_t)done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        // Zero progress would otherwise repeat the same call forever.
        if (n == 0) {
            errno = ENOSPC;
            return false;
        }
        done += (size_t)n;
    }
    return true;
}
