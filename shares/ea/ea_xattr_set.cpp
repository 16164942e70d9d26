#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <string>

#include "ea_int.hpp"
#include "platform/xattr.h"
#include "vlib/log.h"
#include "vlib/walk.hpp"

using namespace velm::ea;

namespace {

int OpenFork(const char *szPath, int flags)
{
    return open(szPath, flags | O_CLOEXEC);
}

/* A fork file cannot be written beside and renamed: its bytes are rewritten in place, and
 * on a failure the old ones are put back (errno is the failure's). */
void PutBack(int fd, const std::string &old, const char *fork)
{
    int err = errno;
    if (!WriteAt(fd, old.data(), old.size(), 0, gForkCalls.pwrite) || gForkCalls.ftruncate(fd, (off_t)old.size()) != 0 ||
        gForkCalls.fsync(fd) != 0)
        VLOG_ERR("Fail to put the old fork back (%s). %m", fork);
    errno = err;
}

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
    Fd fd(gForkCalls.open(fork, O_RDWR));
    struct stat st;
    if (!fd.Ok() || fstat(fd.Get(), &st) != 0) {
        VLOG_ERR("Fail to open(%s). %m", fork);
        return -1;
    }
    std::string old((size_t)st.st_size, '\0');
    ssize_t got = ReadAt(fd.Get(), old.data(), old.size(), 0, gForkCalls.pread);
    if (got != (ssize_t)old.size()) {
        if (got >= 0)
            errno = EIO;
        VLOG_ERR("Fail to read(%s). %m", fork);
        return -1;
    }
    // The fork file alone is flushed, not every file system.
    if (!WriteAt(fd.Get(), pValue, cbValue, 0, gForkCalls.pwrite) || gForkCalls.ftruncate(fd.Get(), (off_t)cbValue) != 0 ||
        gForkCalls.fsync(fd.Get()) != 0) {
        VLOG_ERR("Fail to write(%s). %m", fork);
        PutBack(fd.Get(), old, fork);
        return -1;
    }
    return 0;
}

}  // namespace

velm::ea::ForkCalls velm::ea::gForkCalls = {OpenFork, pread, pwrite, ftruncate, fsync};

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
