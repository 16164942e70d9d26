// Whether the file at a path of a folder others can write is one this system wrote.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <string>

#include "file_root_owned.hpp"
#include "vlib/error.h"
#include "vlib/fileutil.h"
#include "vlib/log.h"
#include "walk_int.hpp"

int vlib::RootOwnedLook(const char *szPath, struct stat &st)
{
    std::string folder, name;
    if (!FolderAndName(szPath, folder, name))  // "/tmp/", "..": a folder at best
        return lstat(szPath, &st) == 0 ? 2 : 0;
    /* Looked at through a descriptor that opens nothing (a FIFO does not block), taken
     * once, so that the look and the record's check are of the same file. */
    UniqueFd dir(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    int ours = -1;
    /* A name a maker replaced as it was looked at is looked at again. */
    for (int i = 0; i < 4 && ours < 0; ++i) {
        UniqueFd fd(dir.Ok() ? openat(dir.Get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC) : -1);
        if (!fd.Ok() || fstat(fd.Get(), &st) != 0) {
            if (errno == ENOENT || errno == ENOTDIR)
                return 0;
            VLOG_ERR("errno=%d/%m, cannot look up [%s].", errno, szPath);
            VLIB_ERR(VLIB_ERR_STAT);
            return -1;
        }
        if (!S_ISREG(st.st_mode))
            return 2;
        ours = walk::OursAt(dir.Get(), name, fd.Get(), st);
        if (ours < 0 && errno != EAGAIN)
            break;
    }
    if (ours < 0) {
        VLIB_ERR(VLIB_ERR_STAT);
        return -1;
    }
    return ours ? 1 : 2;
}

int VLIBCFileIsRootOwned(const char *szPath)
{
    VLIB_CHECK_ARG(((void *)0) != szPath, -1);
    struct stat st;
    int look = vlib::RootOwnedLook(szPath, st);
    if (look != 2)
        return look;
    VLOG_ERR("[%s] is not a file of this system (owner %u, mode %o, %lu names, or no maker's record), refused.",
             szPath, (unsigned)st.st_uid, (unsigned)st.st_mode, (unsigned long)st.st_nlink);
    VLIB_ERR(VLIB_ERR_ACCESS);
    return -1;
}
