// Makes sure /tmp/lock/ and every lock file exist as this system's own, reached by
// descriptor: the folder one of the superuser closed to others, each file a regular file
// of the superuser, whatever names it has; anything planted in their place is set aside.
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "kvfile_internal.hpp"
#include "vlib/error.h"
#include "vlib/filelock.h"
#include "vlib/lockdir.hpp"
#include "vlib/log.h"
#include "vlib/walk.hpp"

int vlib::LockDirOpen()
{
    int fd = TmpOpen("/tmp/lock", O_RDONLY | O_DIRECTORY);
    if (fd >= 0)
        return fd;
    UniqueFd made(TmpOpen("/tmp/lock", O_RDONLY | O_DIRECTORY | O_CREAT, 0700));
    if (!made.Ok() || fchmod(made.Get(), 0755) != 0) {
        VLOG_ERR("failed to create lock directory /tmp/lock, errno=%m");
        return -1;
    }
    return made.Release();
}

/* A lock file only the superuser may open: a user who could open it could take its flock
 * and hold every writer of that setting off for as long as they liked. */
static int MakeLockFile(int dirFd, const char *szName)
{
    struct stat st;
    if (fstatat(dirFd, szName, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
        (st.st_uid == 0 || st.st_uid == geteuid()) && (st.st_mode & 07777) == vlib::kLockFileMode)
        return 0;
    vlib::UniqueFd fd(vlib::LockFileOpenAt(dirFd, szName, O_RDONLY | O_CREAT));
    return fd.Ok() ? 0 : -1;
}

static int CheckDirAndFiles()
{
    vlib::UniqueFd dir(vlib::LockDirOpen());
    if (!dir.Ok()) {
        VLIB_ERR(VLIB_ERR_LOCK_DIR);
        return -1;
    }
    for (const VLIB_FILE_LOCK *e = gFileLockTable; e->bit; ++e) {
        const char *name = strrchr(e->path, '/') + 1;
        if (MakeLockFile(dir.Get(), name) != 0) {
            VLOG_ERR("failed to create lock file %s, errno=%m", e->path);
            VLIB_ERR(VLIB_ERR_OPEN);
            return -1;
        }
    }
    return 0;
}

int VLIBCFileLockCheckDir(void)
{
    return vlib::NoThrow(CheckDirAndFiles);
}
