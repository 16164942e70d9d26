// Takes a set of named locks in table order, retrying every 50 ms within the time limit.
#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <time.h>
#include <unistd.h>

#include <new>
#include <string>

#include "platform/clock.h"
#include "vlib/error.h"
#include "vlib/filelock.h"
#include "vlib/log.h"
#include "vlib/walk.hpp"

namespace {

constexpr int kMaxLocks = 32;

bool HeldShared(int mode) { return (mode & LOCK_SH) && !(mode & LOCK_EX); }

/* flock turns a hold into another by dropping it first, so a refused conversion to
 * exclusive leaves nothing held; the shared hold is taken back before reporting. */
int ConvertToExclusive(VLIB_FILE_LOCK *e, int mode)
{
    int fd = fileno(e->fp);
    if (flock(fd, mode) == 0) {
        e->mode = mode;
        return 0;
    }
    if (flock(fd, LOCK_SH | LOCK_NB) != 0) {
        int rc;
        while ((rc = flock(fd, LOCK_SH)) != 0 && errno == EINTR) {
        }
        if (rc != 0)
            VLOG_ERR("failed to take back the shared hold of %s, errno=%m", e->path);
    }
    return -1;
}

struct Attempt {
    unsigned int taken = 0;
    int oldMode[kMaxLocks] = {};
    unsigned int converted = 0;

    /* Gives back everything this attempt took; converted holds return to shared. */
    void Undo()
    {
        int i = 0;
        for (VLIB_FILE_LOCK *e = gFileLockTable; e->bit && i < kMaxLocks; ++e, ++i) {
            if ((converted & e->bit) && e->fp && flock(fileno(e->fp), oldMode[i]) == 0)
                e->mode = oldMode[i];
        }
        VLIBCFileUnlock(taken);
        taken = 0;
        converted = 0;
    }
};

int OpenLockFile(const VLIB_FILE_LOCK *e)
{
    try {
        /* Only a lock file of this system, never a FIFO or a link: the open cannot hang.
         * Programs run without detaching inherit the hold, as before. */
        int fd = vlib::TmpOpen(e->path, O_RDONLY);
        if (fd >= 0)
            fcntl(fd, F_SETFD, 0);
        return fd;
    } catch (const std::bad_alloc &) {
        errno = ENOMEM;
        return -1;
    }
}

/* One pass over the table: 0 when every wanted lock is held, -1 when not. */
int TryOnce(unsigned int want, int mode)
{
    Attempt at;
    int i = 0;
    for (VLIB_FILE_LOCK *e = gFileLockTable; e->bit && i < kMaxLocks; ++e, ++i) {
        if (!(want & e->bit))
            continue;
        if (e->fp) {
            if (HeldShared(e->mode) && (mode & LOCK_EX)) {
                int old = e->mode;
                if (ConvertToExclusive(e, mode) != 0) {
                    at.Undo();
                    return -1;
                }
                at.oldMode[i] = old;
                at.converted |= e->bit;
            }
            ++e->refCount;
            at.taken |= e->bit;
            continue;
        }
        int fd = OpenLockFile(e);
        if (fd < 0)
            continue;
        FILE *fp = fdopen(fd, "r");
        if (!fp) {
            close(fd);
            continue;
        }
        e->fp = fp;
        e->refCount = 1;
        if (flock(fd, mode) != 0) {
            at.taken |= e->bit;
            at.Undo();
            return -1;
        }
        e->mode = mode;
        at.taken |= e->bit;
    }
    if (at.taken == want)
        return 0;
    at.Undo();
    return -1;
}

void Sleep50ms()
{
    PLATPauseMs(50);
}

}  // namespace

int VLIBCFileLock(unsigned int request, int timeoutSec)
{
    int mode = (int)(request & VLIB_FILE_LOCK_MODE_MASK);
    unsigned int want = request & ~(unsigned int)VLIB_FILE_LOCK_MODE_MASK;
    /* A mode without shared or exclusive would "take" locks that flock never locked. */
    if (!(mode & (LOCK_SH | LOCK_EX)) || (mode & LOCK_UN)) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    if (VLIBCFileLockCheckDir() != 0)
        return -1;
    long long waited = 0;
    for (;;) {
        if (TryOnce(want, mode) == 0)
            return 0;
        if (timeoutSec <= 0)
            break;
        Sleep50ms();
        waited += 5;
        if (waited > (long long)timeoutSec * 100)
            break;
    }
    VLIB_ERR(VLIB_ERR_LOCK_BUSY);
    return -1;
}
