#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "ea_int.hpp"
#include "platform/xattr.h"
#include "vlib/log.h"
#include "vlib/walk.hpp"

using namespace velm::ea;

namespace {

int WriteFork(const char *szPath, const void *pValue, size_t cbValue, int flags)
{
    ForkTarget t;
    if (ForkTargetGet(szPath, true, t) != 0)
        return -1;
    const struct stat &fst = t.st;
    const char *fork = t.path.c_str();
    if (fst.st_size == 0 && (flags & XATTR_REPLACE)) {
        errno = ENODATA;
        return -1;
    }
    if (fst.st_size != 0 && (flags & XATTR_CREATE)) {
        errno = EEXIST;
        return -1;
    }
    FILE *fp = fopen(fork, "w+be");
    if (!fp) {
        VLOG_ERR("Fail to open(%s). %m", fork);
        return -1;
    }
    bool ok = fwrite(pValue, 1, cbValue, fp) == cbValue && fflush(fp) == 0;
    if (!ok)
        VLOG_ERR("Fail to write(%s). %m", fork);
    // The fork file alone is flushed, not every file system.
    if (ok && fsync(fileno(fp)) != 0) {
        VLOG_ERR("Fail to write(%s). %m", fork);
        ok = false;
    }
    fclose(fp);
    return ok ? 0 : -1;
}

}  // namespace

int VELMEAXattrSet(const char *szPath, const char *szName, const void *pValue, size_t cbValue, int flags)
{
    VLIB_CHECK_ARG(((void *)0) != szPath, -1);
    VLIB_CHECK_ARG(((void *)0) != szName, -1);
    VLIB_CHECK_ARG(((void *)0) != pValue, -1);
    try {
        if (strcmp(szName, VELM_EA_XATTR_RFORK) == 0)
            return WriteFork(szPath, pValue, cbValue, flags);
        // The file is reached with no link at any component; the attribute through its
        // descriptor.
        Fd fd(WalkPath(szPath, O_RDONLY, 0, vlib::kWalkFileOrFolder | vlib::kWalkChange));
        if (!fd.Ok())
            return -1;
        return PLATSetxattr(SelfFdPath(fd.Get()).c_str(), szName, pValue, cbValue, flags);
    } catch (...) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return -1;
    }
}
