// Makes sure /tmp/lock/ and every lock file exist as this system's own, reached by
// descriptor: the folder one of the superuser closed to others, each file a regular file
// of the superuser with one name; anything planted in their place is set aside.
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
 * and hold every writer of that setting off for as long as they liked. One made more open
 * before is closed on its own descriptor, so that a holder of it keeps holding it. */
static int MakeLockFile(int dirFd, const char *szName)
{
    struct stat st;
    if (fstatat(dirFd, szName, &st, AT_SYMLINK_NOFOLLOW) == 0 && vlib::OursStat(st) &&
        S_ISREG(st.st_mode) && (st.st_mode & 0777) == vlib::kLockFileMode)
        return 0;
    vlib::UniqueFd fd(vlib::OursOpenAt(dirFd, szName, O_RDONLY | O_CREAT, vlib::kLockFileMode));
    if (!fd.Ok() || fstat(fd.Get(), &st) != 0)
        return -1;
    return (st.st_mode & 0777) == vlib::kLockFileMode || fchmod(fd.Get(), vlib::kLockFileMode) == 0 ? 0 : -1;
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
