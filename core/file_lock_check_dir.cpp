// Makes sure /tmp/lock/ and every lock file exist, without following planted links:
// the folder must be a real folder of the superuser (or of this process's user), and
// the files are created with O_NOFOLLOW.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "kvfile_internal.hpp"
#include "vlib/error.h"
#include "vlib/filelock.h"
#include "vlib/log.h"
#include "vlib/root.h"

static bool TrustedDir(const struct stat &st)
{
    return S_ISDIR(st.st_mode) && (st.st_uid == 0 || st.st_uid == geteuid());
}

static int MakeLockDir(const std::string &dir)
{
    if (mkdir(dir.c_str(), 0700) != 0)
        return -1;
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    if (fd < 0)
        return -1;
    struct stat st;
    int rc = (fstat(fd, &st) == 0 && TrustedDir(st) && fchmod(fd, 0755) == 0) ? 0 : -1;
    close(fd);
    return rc;
}

static int CheckExistingLockDir(const std::string &dir, const struct stat &st)
{
    if (TrustedDir(st))
        return 0;
    VLOG_ERR("lock directory %s is not a directory of the superuser", dir.c_str());
    return -1;
}

static int CheckLockDir()
{
    std::string dir = vlib::rooted("/tmp/lock");
    struct stat st;
    if (lstat(dir.c_str(), &st) == 0)
        return CheckExistingLockDir(dir, st);
    if (errno == ENOENT && MakeLockDir(dir) == 0)
        return 0;
    /* Another process may have made the folder between our look and our mkdir. */
    if (errno == EEXIST && lstat(dir.c_str(), &st) == 0)
        return CheckExistingLockDir(dir, st);
    VLOG_ERR("failed to create lock directory %s, errno=%m", dir.c_str());
    return -1;
}

static int MakeLockFile(const std::string &path)
{
    struct stat st;
    if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
        return 0;
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW, 0666);
    if (fd < 0)
        return -1;
    close(fd);
    return 0;
}

static int CheckDirAndFiles()
{
    if (CheckLockDir() != 0) {
        VLIB_ERR(VLIB_ERR_LOCK_DIR);
        return -1;
    }
    for (const VLIB_FILE_LOCK *e = gFileLockTable; e->bit; ++e) {
        std::string path = vlib::rooted(e->path);
        if (MakeLockFile(path) != 0) {
            VLOG_ERR("failed to create lock file %s, errno=%m", path.c_str());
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
