// Takes a set of named locks in table order, retrying every 50 ms within the time limit.
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/file.h>
#include <time.h>
#include <unistd.h>

#include <new>
#include <string>

#include "platform/clock.h"
#include "vlib/error.h"
#include "vlib/filelock.h"
#include "vlib/lockdir.hpp"
#include "vlib/log.h"
#include "vlib/walk.hpp"

namespace {

bool HeldShared(int mode) { return (mode & LOCK_SH) && !(mode & LOCK_EX); }

/* An attempt that must not be repeated: a shared hold of this process asked to become
 * exclusive. flock would drop the shared hold first, so another process could slip in
 * between, and the caller's outer code still relies on what it read under that hold. */
constexpr int kRefusedAtOnce = -2;

struct Attempt {
    unsigned int taken = 0;

    /* Gives back everything this attempt took. */
    void Undo()
    {
        VLIBCFileUnlock(taken);
        taken = 0;
    }
};

int OpenLockFile(const VLIB_FILE_LOCK *e)
{
    try {
        /* Only a lock file of this system, never a FIFO or a link: the open cannot hang.
         * Close-on-exec: no program started while the lock is held keeps it. */
        vlib::UniqueFd dir(vlib::LockDirOpen());
        return dir.Ok() ? vlib::LockFileOpenAt(dir.Get(), strrchr(e->path, '/') + 1, O_RDONLY) : -1;
    } catch (const std::bad_alloc &) {
        errno = ENOMEM;
        return -1;
    }
}

/* One pass over the table: 0 when every wanted lock is held, -1 when not, kRefusedAtOnce
 * when a shared hold is asked to become exclusive. */
int TryOnce(unsigned int want, int mode)
{
    Attempt at;
    for (VLIB_FILE_LOCK *e = gFileLockTable; e->bit; ++e) {
        if (!(want & e->bit))
            continue;
        if (e->fp) {
            if (HeldShared(e->mode) && (mode & LOCK_EX)) {
                VLOG_ERR("%s is held shared by this process, not raised to exclusive.", e->path);
                at.Undo();
                return kRefusedAtOnce;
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
        int rc = TryOnce(want, mode);
        if (rc == 0)
            return 0;
        if (rc == kRefusedAtOnce || timeoutSec <= 0)
            break;
        Sleep50ms();
        waited += 5;
        if (waited > (long long)timeoutSec * 100)
            break;
    }
    VLIB_ERR(VLIB_ERR_LOCK_BUSY);
    return -1;
}
