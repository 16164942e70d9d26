/*
 * Deletes a path and, when it is a folder, its contents first, depth first. RemoveTree settles
 * what the path is and opens it, EmptyFolder takes over that descriptor and calls itself for
 * subfolders, and each folder is removed by its parent once empty.
 */
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "storage_int.hpp"

namespace {

// Empties the folder open at dirFd; every entry is opened relative to it without
// following a link, so nothing outside the folder is reached.
int EmptyFolder(int dirFd)
{
    // From here the stream owns dirFd and closedir releases it; only when fdopendir fails must it
    // be closed by hand.
    DIR *dir = fdopendir(dirFd);
    if (!dir) {
        close(dirFd);
        return -1;
    }
    int rc = 0;
    while (struct dirent *ent = readdir(dir)) {
        if (strcmp(ent->d_name, ".") == 0 || strcmp(ent->d_name, "..") == 0)
            continue;
        struct stat st;
        if (fstatat(dirfd(dir), ent->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISDIR(st.st_mode)) {
            int sub = openat(dirfd(dir), ent->d_name,
                             O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            // A failed entry is remembered in rc but the loop goes on, so as much as possible is
            // removed.
            if (sub < 0 || EmptyFolder(sub) != 0 ||
                unlinkat(dirfd(dir), ent->d_name, AT_REMOVEDIR) != 0)
                rc = -1;
        } else if (unlinkat(dirfd(dir), ent->d_name, 0) != 0) {
            rc = -1;
        }
    }
    closedir(dir);
    return rc;
}

}  // namespace

int velm::RemoveTree(const std::string &hostPath)
{
    struct stat st;
    // A path that is already gone counts as removed.
    if (lstat(hostPath.c_str(), &st) != 0)
        return errno == ENOENT ? 0 : -1;
    // lstat does not follow links, so a symbolic link is itself unlinked and its target stays.
    if (!S_ISDIR(st.st_mode))
        return unlink(hostPath.c_str());
    int fd = open(hostPath.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 || EmptyFolder(fd) != 0)
        return -1;
    return rmdir(hostPath.c_str());
}
