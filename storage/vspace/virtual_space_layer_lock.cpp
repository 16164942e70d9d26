/*
 * Guards the status file between processes through flock on a separate lock file. The open stream
 * is the lock: VELMVSpaceLayerLock hands it to the caller, and VELMVSpaceLayerUnlock releases and
 * closes it. Each call opens the file anew, so an exclusive request made while the same process
 * already holds the lock also waits and then fails.
 */
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <unistd.h>

#include "platform/clock.h"
#include "velm/vspace.h"
#include "vlib/error.h"
#include "vlib/fileutil.h"
#include "vlib/log.h"
#include "vlib/root.h"
#include "vspace_int.hpp"

namespace {

// A pause follows each failed try, so giving up takes about 201 * 50 ms = 10.05 s.
constexpr int kLockAttempts = 201;
constexpr unsigned long kLockRetryMs = 50;

/* The lock file, created 0600 when missing, never emptied, never through a link; one
 * planted by someone else (who could hold its lock for ever) is set aside and made anew. */
FILE *LockFileOpen(const std::string &path)
{
    int fd = VLIBCFileRootOwnedOpen(path.c_str(), O_WRONLY | O_CREAT, 0600);
    if (fd < 0)
        return nullptr;
    // Unlike fopen, fdopen with "w" does not truncate.
    FILE *fp = fdopen(fd, "w");
    if (!fp)
        close(fd);
    return fp;
}

}  // namespace

int VELMVSpaceLayerLock(int mode, FILE **ppLock)
{
    if ((mode != VSPACE_LOCK_SHARED && mode != VSPACE_LOCK_EXCLUSIVE) || !ppLock) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    std::string path = vlib::rooted(velm::kVSpaceLockFile);
    FILE *fp = LockFileOpen(path);
    if (!fp) {
        VLOG_ERR("failed to fopen %s, errno=%m", velm::kVSpaceLockFile);
        return -1;
    }
    int op = (mode == VSPACE_LOCK_SHARED ? LOCK_SH : LOCK_EX) | LOCK_NB;
    for (int i = 0; i < kLockAttempts; ++i) {
        if (flock(fileno(fp), op) == 0) {
            *ppLock = fp;
            return 0;
        }
        VLOG_ERR("failed to lock %s, errno=%m", velm::kVSpaceLockFile);
        PLATPauseMs(kLockRetryMs);
    }
    fclose(fp);
    return -1;
}

void VELMVSpaceLayerUnlock(FILE **ppLock)
{
    // Accepts a lock that was not obtained, so failure paths can unlock too, provided *ppLock
    // started as null.
    if (!ppLock || !*ppLock)
        return;
    if (flock(fileno(*ppLock), LOCK_UN) != 0)
        VLOG_ERR("failed to unlock, errno=%m");
    fclose(*ppLock);
    *ppLock = nullptr;
}
