// Clears a path of a folder others can write of whatever this system did not write there.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "file_root_owned.hpp"
#include "vlib/error.h"
#include "vlib/fileutil.h"
#include "vlib/log.h"
#include "vlib/walk.hpp"
#include "walk_int.hpp"

namespace {

/* A planted folder cannot be unlinked: it moves to a new name beside it, never over
 * anything already there, and random, so that no one can plant the names beforehand. */
int FolderSetAside(int dirFd, const std::string &name)
{
    for (int i = 0; i < 100; ++i) {
        std::string part = vlib::walk::RandomPart();
        if (part.empty())
            return -1;
        std::string aside = name + ".aside." + part;
        if (renameat2(dirFd, name.c_str(), dirFd, aside.c_str(), RENAME_NOREPLACE) == 0)
            return 0;
        if (errno != EEXIST)
            break;
    }
    return -1;
}

}  // namespace

int vlib::SetAsideAt(int dirFd, const std::string &name)
{
    struct stat st;
    if (fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT)
            return 0;
        VLOG_ERR("errno=%d/%m, cannot look up [%s].", errno, name.c_str());
        VLIB_ERR(VLIB_ERR_STAT);
        return -1;
    }
    VLOG_ERR("[%s] is not a file of this system (owner %u, mode %o), set aside.", name.c_str(),
             (unsigned)st.st_uid, (unsigned)st.st_mode);
    int rc = S_ISDIR(st.st_mode) ? FolderSetAside(dirFd, name) : unlinkat(dirFd, name.c_str(), 0);
    /* Another user may swap a folder in after the look-up: it is moved aside all the same. */
    if (rc != 0 && errno == EISDIR)
        rc = FolderSetAside(dirFd, name);
    if (rc != 0 && errno != ENOENT) {
        VLOG_ERR("errno=%d/%m, cannot set [%s] aside.", errno, name.c_str());
        VLIB_ERR(VLIB_ERR_ACCESS);
        return -1;
    }
    return 1;
}

int VLIBCFileRootOwnedSetAside(const char *szPath)
{
    VLIB_CHECK_ARG(((void *)0) != szPath, -1);
    struct stat st;
    int look = vlib::RootOwnedLook(szPath, st);
    if (look != 2)
        return look < 0 ? -1 : 0;
    std::string folder, name;
    vlib::UniqueFd dir(vlib::FolderAndName(szPath, folder, name)
                           ? open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                           : -1);
    return dir.Ok() ? vlib::SetAsideAt(dir.Get(), name) : vlib::SetAsideAt(AT_FDCWD, szPath);
}
