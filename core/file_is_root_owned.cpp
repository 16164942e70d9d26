// Whether the file at a path of a folder others can write is one this system wrote.
#include <errno.h>
#include <sys/stat.h>

#include "file_root_owned.hpp"
#include "vlib/error.h"
#include "vlib/fileutil.h"
#include "vlib/log.h"

int vlib::RootOwnedLook(const char *szPath, struct stat &st)
{
    if (lstat(szPath, &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return 0;
        VLOG_ERR("errno=%d/%m, cannot look up [%s].", errno, szPath);
        VLIB_ERR(VLIB_ERR_STAT);
        return -1;
    }
    return RootOwnedStat(st) ? 1 : 2;
}

int VLIBCFileIsRootOwned(const char *szPath)
{
    VLIB_CHECK_ARG(((void *)0) != szPath, -1);
    struct stat st;
    int look = vlib::RootOwnedLook(szPath, st);
    if (look != 2)
        return look;
    VLOG_ERR("[%s] is not a file of this system (owner %u, mode %o), refused.", szPath,
             (unsigned)st.st_uid, (unsigned)st.st_mode);
    VLIB_ERR(VLIB_ERR_ACCESS);
    return -1;
}
