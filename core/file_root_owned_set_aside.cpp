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

namespace {

/* A planted folder cannot be unlinked: it moves to a new name beside it, never over
 * anything already there. */
int FolderSetAside(const char *szPath)
{
    for (int i = 0; i < 16; ++i) {
        std::string aside = std::string(szPath) + ".aside." + std::to_string(getpid()) + "." +
                            std::to_string(i);
        if (renameat2(AT_FDCWD, szPath, AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0)
            return 0;
        if (errno != EEXIST)
            break;
    }
    return -1;
}

}  // namespace

int VLIBCFileRootOwnedSetAside(const char *szPath)
{
    VLIB_CHECK_ARG(((void *)0) != szPath, -1);
    struct stat st;
    int look = vlib::RootOwnedLook(szPath, st);
    if (look != 2)
        return look < 0 ? -1 : 0;
    VLOG_ERR("[%s] is not a file of this system (owner %u, mode %o), set aside.", szPath,
             (unsigned)st.st_uid, (unsigned)st.st_mode);
    int rc = S_ISDIR(st.st_mode) ? FolderSetAside(szPath) : unlink(szPath);
    if (rc != 0 && errno != ENOENT) {
        VLOG_ERR("errno=%d/%m, cannot set [%s] aside.", errno, szPath);
        VLIB_ERR(VLIB_ERR_ACCESS);
        return -1;
    }
    return 1;
}
