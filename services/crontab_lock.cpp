// Lock files of their own under /tmp/lock/, taken exclusively: the crontab's around
// every rewrite.
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "services_int.hpp"
#include "vlib/changeset.h"
#include "vlib/root.h"
#include "vlib/log.h"
#include "vlib/lockdir.hpp"
#include "vlib/walk.hpp"

namespace {
const char kCrontabLockFile[] = "/tmp/lock/lock_crontab";

/* The holds of this process (a forked child inherits the count, not the flock's owner). */
struct CrontabHolds {
    pid_t pid = 0;
    int count = 0;
};
CrontabHolds gCrontabHolds;
}  // namespace

velm::CrontabLock::CrontabLock()
{
    if (gCrontabHolds.count > 0 && gCrontabHolds.pid == getpid()) {
        nested_ = true;
        ++gCrontabHolds.count;
        return;
    }
    Take(kCrontabLockFile, "crontab");
    if (!NamedFlock::Held())
        return;
    gCrontabHolds.pid = getpid();
    gCrontabHolds.count = 1;
    // A journal that cannot be read is set aside and its files left as they are. A change
    // of the power schedule put back may have sent its times to the board already.
    try {
        const int recovered = VLIBCChangeSetRecover(vlib::rooted(kCrontabJournal).c_str(), 0, 0);
        const bool notWhole = recovered < 0 && VLIBCErrGet() == VLIB_ERR_MALFORMED;
        if (recovered == 1)
            PowerOnSendAgain();
        // A kept copy that went with /tmp at a restart (0x4000) leaves the working task file
        // as start-up made it, from the persistent copy the change had left.
        if (notWhole)
            SchedWorkFileFromPersist();
        if (recovered >= 0 || notWhole)
            return;
    } catch (const std::bad_alloc &) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
    }
    VLOG_ERR("cannot finish the change of the crontab cut off before [0x%04X]", VLIBCErrGet());
    Release();
    gCrontabHolds.count = 0;
    VLIB_ERR(VLIB_ERR_LOCK_BUSY);
}

velm::CrontabLock::~CrontabLock()
{
    if (Held() && gCrontabHolds.pid == getpid() && gCrontabHolds.count > 0)
        --gCrontabHolds.count;
}

velm::NamedFlock::NamedFlock(const char *szLockFile, const char *szWhat)
{
    Take(szLockFile, szWhat);
}

void velm::NamedFlock::Take(const char *szLockFile, const char *szWhat)
{
    try {
        /* The folder and the file must be this system's: a FIFO or another user's file
         * there would hang the lock or let that user hold it. The file is closed to reads
         * as well (one left readable by an older version is closed on its descriptor):
         * anyone who may open it may take its flock and hold every writer for ever. Root's
         * lock file is kept whatever names it has: a new one would let a second holder in. */
        vlib::UniqueFd dir(vlib::LockDirOpen());
        const char *szName = strrchr(szLockFile, '/') + 1;
        int fd = dir.Ok() ? vlib::LockFileOpenAt(dir.Get(), szName, O_RDWR | O_CREAT) : -1;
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

velm::NamedFlock::~NamedFlock()
{
    Release();
}

void velm::NamedFlock::Release()
{
    if (fd_ >= 0)
        close(fd_);  // closing the only descriptor releases the flock
    fd_ = -1;
}
