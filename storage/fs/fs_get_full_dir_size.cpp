#include <dirent.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "velm/fs.h"
#include "velm/storage_err.h"
#include "vlib/error.h"

namespace {

// Sums the regular files below the open directory dirFd (closed here). Entries are
// examined without following links; a link to a regular file counts its target, a
// link to a directory is not entered, so a link loop cannot hold the walk.
uint64_t SumDir(int dirFd)
{
    DIR *dir = fdopendir(dirFd);
    if (!dir) {
        close(dirFd);
        return 0;
    }
    uint64_t sum = 0;
    while (struct dirent *ent = readdir(dir)) {
        if (strcmp(ent->d_name, ".") == 0 || strcmp(ent->d_name, "..") == 0)
            continue;
        struct stat st;
        if (fstatat(dirfd(dir), ent->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISLNK(st.st_mode)) {
            if (fstatat(dirfd(dir), ent->d_name, &st, 0) == 0 && S_ISREG(st.st_mode))
                sum += (uint64_t)st.st_size;
        } else if (S_ISREG(st.st_mode)) {
            sum += (uint64_t)st.st_size;
        } else if (S_ISDIR(st.st_mode)) {
            int sub = openat(dirfd(dir), ent->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub >= 0)
                sum += SumDir(sub);
        }
    }
    closedir(dir);
    return sum;
}

}  // namespace

uint64_t VELMFSGetFullDirSize(const char *szDirPath)
{
    if (!szDirPath || !*szDirPath) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return 0;
    }
    struct stat st;
    if (stat(szDirPath, &st) != 0 || !S_ISDIR(st.st_mode)) {
        VLIB_ERR(VELM_ERR_NO_VOLUME);
        return 0;
    }
    int fd = open(szDirPath, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        VLIB_ERR(VELM_ERR_NO_VOLUME);
        return 0;
    }
    return SumDir(fd);
}
