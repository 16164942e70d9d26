#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "velm/fs.h"
#include "velm/storage_err.h"
#include "vlib/error.h"
#include "vlib/log.h"

namespace {

// Sums the regular files below the open directory dirFd (closed here) into sum. Entries are
// examined without following links; a link to a regular file counts its target, a link to
// a directory is not entered, so a link loop cannot hold the walk. An entry that went away
// meanwhile counts nothing; any other failure (a folder that cannot be opened or listed,
// one descriptor being held per level) fails the walk: a part left out would read as room.
bool SumDir(int dirFd, uint64_t &sum)
{
    DIR *dir = fdopendir(dirFd);
    if (!dir) {
        close(dirFd);
        VLIB_ERR(VLIB_ERR_OPEN);
        return false;
    }
    bool ok = true;
    errno = 0;
    while (struct dirent *ent = readdir(dir)) {
        if (strcmp(ent->d_name, ".") == 0 || strcmp(ent->d_name, "..") == 0)
            continue;
        struct stat st;
        if (fstatat(dirfd(dir), ent->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            ok = errno == ENOENT;
        } else if (S_ISLNK(st.st_mode)) {
            if (fstatat(dirfd(dir), ent->d_name, &st, 0) == 0 && S_ISREG(st.st_mode))
                sum += (uint64_t)st.st_size;
        } else if (S_ISREG(st.st_mode)) {
            sum += (uint64_t)st.st_size;
        } else if (S_ISDIR(st.st_mode)) {
            int sub = openat(dirfd(dir), ent->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub >= 0)
                ok = SumDir(sub, sum);
            else
                ok = errno == ENOENT;
        }
        if (!ok) {
            if (!VLIBCErrGet())
                VLIB_ERR(VLIB_ERR_OPEN);
            VLOG_ERR("Failed to size '%s' in a folder, errno=%m", ent->d_name);
            break;
        }
        errno = 0;
    }
    if (ok && errno != 0) {
        VLOG_ERR("Failed to list a folder, errno=%m");
        VLIB_ERR(VLIB_ERR_READ);
        ok = false;
    }
    closedir(dir);
    return ok;
}

}  // namespace

uint64_t VELMFSGetFullDirSize(const char *szDirPath)
{
    if (!szDirPath || !*szDirPath) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return 0;
    }
    // 0xBE00 only for a path that is not there or is no folder: a tree that cannot be
    // looked at is no empty one.
    struct stat st;
    if (stat(szDirPath, &st) != 0) {
        VLIB_ERR(errno == ENOENT || errno == ENOTDIR ? VELM_ERR_NO_VOLUME : VLIB_ERR_OPEN);
        return 0;
    }
    if (!S_ISDIR(st.st_mode)) {
        VLIB_ERR(VELM_ERR_NO_VOLUME);
        return 0;
    }
    int fd = open(szDirPath, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        VLIB_ERR(errno == ENOENT || errno == ENOTDIR ? VELM_ERR_NO_VOLUME : VLIB_ERR_OPEN);
        return 0;
    }
    uint64_t sum = 0;
    VLIBCErrSet(0);
    return SumDir(fd, sum) ? sum : 0;
}
