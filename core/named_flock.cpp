// A lock file of its own under /tmp/lock/, flocked exclusively for the holder's lifetime.
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <new>

#include "vlib/error.h"
#include "vlib/lockdir.hpp"
#include "vlib/log.h"
#include "vlib/walk.hpp"

vlib::NamedFlock::NamedFlock(const char *szLockFile, const char *szWhat)
{
    Take(szLockFile, szWhat);
}

void vlib::NamedFlock::Take(const char *szLockFile, const char *szWhat)
{
    try {
        /* The folder and the file must be this system's: a FIFO or another user's file
         * there would hang the lock or let that user hold it. The file is closed to reads
         * as well (one left readable by an older version is closed on its descriptor):
         * anyone who may open it may take its flock and hold every writer for ever. Root's
         * lock file is kept whatever names it has: a new one would let a second holder in. */
        UniqueFd dir(LockDirOpen());
        const char *szName = strrchr(szLockFile, '/') + 1;
        int fd = dir.Ok() ? LockFileOpenAt(dir.Get(), szName, O_RDWR | O_CREAT) : -1;
        if (fd < 0) {
            VLOG_ERR("cannot open the %s lock, errno=%d", szWhat, errno);
            VLIB_ERR(VLIB_ERR_LOCK_BUSY);
            return;
        }
        int rc;
        while ((rc = flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
        }
        if (rc != 0) {
            VLOG_ERR("cannot lock the %s, errno=%d", szWhat, errno);
            VLIB_ERR(VLIB_ERR_LOCK_BUSY);
            close(fd);
            return;
        }
        fd_ = fd;
    } catch (const std::bad_alloc &) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
    }
}

vlib::NamedFlock::~NamedFlock()
{
    Release();
}

void vlib::NamedFlock::Release()
{
    if (fd_ >= 0)
        close(fd_);  // closing the only descriptor releases the flock
    fd_ = -1;
}
