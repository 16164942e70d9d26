/*
 * Reads one attribute of a file or folder into the caller's buffer, or returns just its length
 * when cbValue is 0. The name VELM_EA_XATTR_RFORK is served by ReadFork from the file that
 * ForkTargetGet finds, and other names go to PLATGetxattr through the descriptor of the walked
 * path.
 */
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include "ea_int.hpp"
#include "platform/xattr.h"
#include "vlib/log.h"
#include "vlib/walk.hpp"

using namespace velm::ea;

namespace {

int ReadFork(const char *szPath, void *pValue, size_t cbValue)
{
    ForkTarget t;
    if (ForkTargetGet(szPath, false, t) != 0)
        return -1;
    const struct stat &fst = t.st;
    const char *fork = t.path.c_str();
    // An empty fork file counts as no attribute, hence ENODATA rather than a length of 0.
    if (fst.st_size == 0) {
        VLIB_ERR(VLIB_ERR_NO_FILE);
        errno = ENODATA;
        return -1;
    }
    if (cbValue == 0)
        return fst.st_size > INT32_MAX ? -1 : (int)fst.st_size;
    // Nothing is copied in part: a fork of 300 bytes with room for 200 gives ERANGE and leaves the
    // buffer untouched.
    if ((uint64_t)fst.st_size > cbValue) {
        VLIB_ERR(VELM_ERR_EA_TOO_LARGE);
        errno = ERANGE;
        return -1;
    }
    FILE *fp = fopen(fork, "rbe");
    if (!fp) {
        VLOG_ERR("Fail to open(%s). %m", fork);
        return -1;
    }
    // The length was taken before the file was opened here, so a fork that has shrunk since reads
    // short and fails.
    size_t got = fread(pValue, 1, (size_t)fst.st_size, fp);
    fclose(fp);
    if (got != (size_t)fst.st_size) {
        VLOG_ERR("Fail to read(%s). %m", fork);
        return -1;
    }
    return (int)got;
}

}  // namespace

int VELMEAXattrGet(const char *szPath, const char *szName, void *pValue, size_t cbValue)
{
    VLIB_CHECK_ARG(((void *)0) != szPath, -1);
    VLIB_CHECK_ARG(((void *)0) != szName, -1);
    VLIB_CHECK_ARG(((0 < cbValue && NULL != pValue) || 0 == cbValue), -1);
    try {
        if (strcmp(szName, VELM_EA_XATTR_RFORK) == 0)
            return ReadFork(szPath, pValue, cbValue);
        // The file is reached with no link at any component; the attribute through its
        // descriptor.
        Fd fd(WalkPath(szPath, O_RDONLY, 0, vlib::kWalkFileOrFolder));
        if (!fd.Ok())
            return -1;
        ssize_t n = PLATGetxattr(SelfFdPath(fd.Get()).c_str(), szName, pValue, cbValue);
        // The result is an int, so a length past INT32_MAX is returned as a failure instead of
        // being cut.
        return n < 0 || n > INT32_MAX ? -1 : (int)n;
    } catch (...) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return -1;
    }
}
