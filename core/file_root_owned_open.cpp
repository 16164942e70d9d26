// Opens a file of a folder others can write only when this system wrote it; a writer
// creating it sets aside whatever else was planted at its name.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "file_root_owned.hpp"
#include "vlib/error.h"
#include "vlib/fileutil.h"
#include "vlib/log.h"

namespace {

constexpr int kAttempts = 4;

/* The descriptor when the open found a file of ours (truncated when asked), else -1 with
 * errno: ENOENT nothing there, EPERM something else there, another code a failure. A FIFO
 * or device never blocks the open (O_NONBLOCK until the file is known). */
int OpenOurs(const char *szPath, int flags, mode_t mode)
{
    int fd = open(szPath, (flags & ~O_TRUNC) | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, mode);
    if (fd < 0) {
        if (errno == ELOOP || errno == EISDIR || errno == ENXIO || errno == EWOULDBLOCK)
            errno = EPERM;
        return -1;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !vlib::RootOwnedStat(st)) {
        close(fd);
        errno = EPERM;
        return -1;
    }
    if (((flags & O_TRUNC) && ftruncate(fd, 0) != 0) ||
        (!(flags & O_NONBLOCK) && fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0)) {
        int err = errno;
        close(fd);
        errno = err == EPERM ? EIO : err;
        return -1;
    }
    return fd;
}

}  // namespace

int VLIBCFileRootOwnedOpen(const char *szPath, int flags, unsigned int mode)
{
    VLIB_CHECK_ARG(((void *)0) != szPath, -1);
    mode_t safeMode = (mode_t)mode & 0755;
    for (int i = 0; i < kAttempts; ++i) {
        int fd = OpenOurs(szPath, flags, safeMode);
        if (fd >= 0)
            return fd;
        if (errno == ENOENT && !(flags & O_CREAT)) {
            VLIB_ERR(VLIB_ERR_NO_FILE);
            return -1;
        }
        if (errno != EPERM) {
            VLOG_ERR("errno=%d/%m, cannot open [%s].", errno, szPath);
            VLIB_ERR(VLIB_ERR_OPEN);
            return -1;
        }
        if (!(flags & O_CREAT)) {
            VLOG_ERR("[%s] is not a file of this system, refused.", szPath);
            VLIB_ERR(VLIB_ERR_ACCESS);
            return -1;
        }
        if (VLIBCFileRootOwnedSetAside(szPath) < 0)
            return -1;
    }
    VLOG_ERR("[%s] keeps being replaced, refused.", szPath);
    VLIB_ERR(VLIB_ERR_ACCESS);
    return -1;
}
