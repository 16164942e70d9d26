/*
 * Small steps the copy and move workers share: writing a buffer out whole, reaching an entry
 * through its held folder, making a name fit for FAT, and bringing a finished temporary to its
 * final name. Failures are told in two ways. CopyWriteAll, FreeTemporaryName and PlaceTemporary
 * leave the reason in errno, to be read before another call changes it, while FsTypeOf, FatName
 * and DestinationFree set the error record.
 */
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include "copy_int.hpp"
#include "ea/ea_int.hpp"
#include "velm/fs.h"
#include "vlib/log.h"
#include "vlib/walk.hpp"

namespace velm::copy {

ssize_t CopyWriteAll(int fd, const char *pBuf, size_t cb)
{
    size_t done = 0;
    // A write may take less than asked: with cb 10 and a first write of 6, the next one starts at
    // pBuf + 6 for the remaining 4.
    while (done < cb) {
        ssize_t n = write(fd, pBuf + done, cb - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        // Leaving here keeps a write that makes no progress from looping forever; the caller sees
        // a count below cb.
        if (n == 0)
            break;
        done += (size_t)n;
    }
    return (ssize_t)done;
}

const VELMCOPYARGS &Args(const VELMCOPYARGS *pArgs)
{
    // Static, so the reference handed out stays valid after the return.
    static const VELMCOPYARGS kNone = {};
    return pArgs ? *pArgs : kNone;
}

bool Cancelled(const VELMCOPYARGS &a)
{
    return a.pfnCancel && a.pfnCancel() != 0;
}

void ReportError(const VELMCOPYARGS &a, const std::string &path, int code)
{
    if (a.pfnError)
        a.pfnError(path.c_str(), code);
}

std::string ParentOf(const std::string &path)
{
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

int FsTypeOf(const std::string &path)
{
    // Cleared so that a failure which sets no errno is not judged by an older one: it ends as
    // VELM_ERR_COPY_OTHER.
    errno = 0;
    int type = VELMGetFSType(path.c_str(), 0);
    if (type >= 0)
        return type;
    int err = errno;
    VLOG_ERR("failed to statfs %s, reason=[(%d)%m]", path.c_str(), err);
    if (err == EIO || err == ENOENT || err == ENOTDIR)
        VLIB_ERR(VELM_ERR_COPY_IO);
    else if (err == EACCES)
        VLIB_ERR(VLIB_ERR_ACCESS);
    else
        VLIB_ERR(VELM_ERR_COPY_OTHER);
    return -1;
}

int FatName(At &dst, int dstType, bool dirMsg)
{
    if (dstType != kFsFat)
        return 0;
    char buf[kPathMax];
    if (VELMCopyStrReplaceFatReservedChar(dst.path.c_str(), buf, (int)sizeof(buf)) != 0) {
        if (dirMsg)
            VLOG_ERR("failed to replace FAT filename=[%s], reason=[0x%04X]", dst.path.c_str(), VLIBCErrGet());
        else
            VLOG_ERR("failed to replace FAT filename = %s, reason=[0x%04X]", dst.path.c_str(), VLIBCErrGet());
        VLIB_ERR(VELM_ERR_COPY_OTHER);
        return -1;
    }
    dst.path = buf;
    // The name must follow the path, since the entry is made by dirFd and name, not by path.
    dst.name = dst.path.substr(dst.path.rfind('/') + 1);
    return 0;
}

bool AtPath(const std::string &path, vlib::UniqueFd &holder, At &at)
{
    std::string leaf;
    holder.Reset(velm::ea::WalkPathParent(path, leaf));
    if (!holder.Ok()) {
        if (errno == ENOENT || errno == ENOTDIR)
            VLIB_ERR(VELM_ERR_COPY_IO);
        return false;
    }
    // The entry only borrows the descriptor: holder must outlive every use of at.
    at = {holder.Get(), leaf, path};
    // With "/a/b/" kept as given, ParentOf would answer "/a/b" instead of "/a". A lone "/" stays.
    while (at.path.size() > 1 && at.path.back() == '/')
        at.path.pop_back();
    return true;
}

void SavedError::Take()
{
    code = VLIBCErrGet();
    file = VLIBCErrFileGet();
    line = VLIBCErrLineGet();
}

int SavedError::Restore() const
{
    VLIBCErrSetEx(code, file, line);
    return -1;
}

int DestinationFree(const At &dst, const VELMCOPYARGS &a, bool &exists)
{
    struct stat d;
    exists = fstatat(dst.dirFd, dst.name.c_str(), &d, AT_SYMLINK_NOFOLLOW) == 0;
    if (exists && S_ISDIR(d.st_mode)) {
        VLIB_ERR(VELM_ERR_COPY_IS_DIR);
        return -1;
    }
    if (!exists || a.overwrite == 1)
        return 0;
    if (a.overwrite == 0)
        return 1;
    VLIB_ERR(VELM_ERR_COPY_EXISTS);
    return -1;
}

std::string FreeTemporaryName(int dirFd)
{
    std::string name;
    int fd = vlib::MakeTempAt(dirFd, kTempPrefix, 0600, name);
    if (fd < 0)
        return std::string();
    close(fd);
    // The name is free but not reserved, so the caller must create its entry with a call that
    // fails on an existing one, as linkat does.
    if (unlinkat(dirFd, name.c_str(), 0) != 0)
        return std::string();
    return name;
}

int PlaceTemporary(int dirFd, const std::string &tmp, const std::string &name, bool replace)
{
    if (replace)
        return renameat(dirFd, tmp.c_str(), dirFd, name.c_str());
    if (renameat2(dirFd, tmp.c_str(), dirFd, name.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return -1;
    // A file system without the no-replace rename: test, then rename.
    struct stat st;
    if (fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        // The successful look-up leaves the rename's EINVAL or ENOSYS in errno; callers test for
        // EEXIST to tell a destination that appeared from a real failure.
        errno = EEXIST;
        return -1;
    }
    return renameat(dirFd, tmp.c_str(), dirFd, name.c_str());
}

namespace {
int g_specialPassedOver = 0;  // the copies are run by single-threaded callers
}

void SpecialPassedOver(const std::string &path)
{
    VLIBCLog(LOG_WARNING, "%s:%d [%s] is a device, FIFO or socket: passed over", VLIB_SRC_FILE, __LINE__,
             path.c_str());
    g_specialPassedOver++;
}

int SpecialPassedOverTake()
{
    // Read and cleared together, so each count starts anew: after three entries passed over, this
    // gives 3, then 0.
    int n = g_specialPassedOver;
    g_specialPassedOver = 0;
    return n;
}

}  // namespace velm::copy
