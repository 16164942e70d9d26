// Opens a lock file of a lock folder only root may write, never replacing one that may be
// held.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "vlib/error.h"
#include "vlib/lockdir.hpp"
#include "vlib/log.h"
#include "vlib/walk.hpp"

namespace {

constexpr int kAttempts = 4;

int OpenOnce(int dirFd, const char *szName, int flags)
{
    const int base = (flags & O_ACCMODE) | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    int fd = openat(dirFd, szName, base);
    if (fd < 0 && errno == ENOENT && (flags & O_CREAT))
        fd = openat(dirFd, szName, base | O_CREAT | O_EXCL, vlib::kLockFileMode);
    return fd;
}

/* Root's regular file (or this user's): no one else could have put it in the folder, so it is
 * the lock file, and a second name elsewhere changes nothing of what its holders hold. */
bool RootsFile(const struct stat &st)
{
    return S_ISREG(st.st_mode) && (st.st_uid == 0 || st.st_uid == geteuid());
}

/* The lock file open on fd made what its holders need: closed to others, blocking. */
int Finished(int fd, const struct stat &st)
{
    if (((st.st_mode & 07777) != vlib::kLockFileMode && fchmod(fd, vlib::kLockFileMode) != 0) ||
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        int err = errno;
        close(fd);
        errno = err;
        return -1;
    }
    return fd;
}

int Refused(const char *szName, int err, int code)
{
    VLOG_ERR("errno=%d, the lock file [%s] cannot be opened, refused.", err, szName);
    VLIB_ERR(code);
    errno = err;
    return -1;
}

}  // namespace

int vlib::LockFileOpenAt(int dirFd, const char *szName, int flags)
{
    struct stat st;
    if (fstat(dirFd, &st) != 0 || !S_ISDIR(st.st_mode) || !OursStat(st))
        return Refused(szName, EPERM, VLIB_ERR_ACCESS);
    for (int i = 0; i < kAttempts; ++i) {
        int fd = OpenOnce(dirFd, szName, flags);
        if (fd < 0 && errno == EEXIST)
            continue;
        if (fd < 0 && errno == ENOENT) {
            VLIB_ERR(VLIB_ERR_NO_FILE);
            return -1;
        }
        bool planted = fd < 0 ? errno == ELOOP || errno == ENXIO || errno == EISDIR || errno == EWOULDBLOCK
                              : fstat(fd, &st) != 0 || !RootsFile(st);
        if (fd >= 0 && !planted && st.st_nlink > 1 && (st.st_mode & 07777) != vlib::kLockFileMode) {
            /* Closing it would change the file its other name stands for. */
            close(fd);
            return Refused(szName, EPERM, VLIB_ERR_ACCESS);
        }
        if (fd >= 0 && !planted)
            return Finished(fd, st) >= 0 ? fd : Refused(szName, errno, VLIB_ERR_OPEN);
        int err = errno;
        if (fd >= 0) {
            close(fd);
            err = EPERM;
        }
        /* A link, a FIFO, a folder or another user's file: nothing this system opens to lock,
         * so no one holds it. */
        if (!planted || !(flags & O_CREAT) || SetAsideAt(dirFd, szName) < 0)
            return Refused(szName, planted ? EPERM : err, planted ? VLIB_ERR_ACCESS : VLIB_ERR_OPEN);
    }
    return Refused(szName, EPERM, VLIB_ERR_ACCESS);
}
