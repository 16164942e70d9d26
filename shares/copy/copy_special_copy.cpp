// A FIFO or a socket of a tree whose copy carries everything is made again at the
// destination under a name no one can predict and renamed into place; a device is never
// made from what a share holds.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "copy_int.hpp"
#include "vlib/log.h"
#include "vlib/walk.hpp"

namespace velm::copy {
namespace {

int Fail(int code)
{
    VLIB_ERR(code);
    return -1;
}

/* Makes the node beside the destination; its name, or "" with errno. */
std::string MakeTemporaryNode(int dirFd, mode_t mode)
{
    // The random name freed is taken at once by the node (another user who took it in
    // between makes the node fail, and another name is tried).
    for (int tries = 0; tries < 16; tries++) {
        std::string name = FreeTemporaryName(dirFd);
        if (name.empty())
            return std::string();
        if (mknodat(dirFd, name.c_str(), mode, 0) == 0)
            return name;
        if (errno != EEXIST)
            return std::string();
    }
    errno = EEXIST;
    return std::string();
}

/* Owner and times of the node just made, given through a descriptor of its own while it is
 * still the node this user made (another user who exchanged it gets nothing changed). */
int SetNodeMetadata(int dirFd, const std::string &tmp, const struct stat &src, const VELMCOPYARGS &a,
                    int dstType)
{
    vlib::UniqueFd fd(openat(dirFd, tmp.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat st;
    if (!fd.Ok() || fstat(fd.Get(), &st) != 0 || (st.st_mode & S_IFMT) != (src.st_mode & S_IFMT) ||
        st.st_uid != geteuid() || st.st_nlink != 1) {
        VLOG_ERR("the node made at [%s] was exchanged, refused", tmp.c_str());
        return Fail(VLIB_ERR_ACCESS);
    }
    uint32_t uid = src.st_uid, gid = src.st_gid;
    if (OwnerFor(a, dstType, uid, gid) && fchownat(fd.Get(), "", uid, gid, AT_EMPTY_PATH) != 0) {
        VLOG_ERR("failed to fchown destination to uid=%u, gid=%u, errno=%d/%m", uid, gid, errno);
        return Fail(VLIB_ERR_ACCESS);
    }
    struct timespec t[2] = {src.st_atim, src.st_mtim};
    if (utimensat(fd.Get(), "", t, AT_EMPTY_PATH) != 0)
        VLOG_ERR("VLIBCFileUTime(%s) (errno:%d %m)", tmp.c_str(), errno);
    return 0;
}

}  // namespace

int CopySpecialCopy(const At &src, const At &dst, const VELMCOPYARGS *pArgs, int dstType)
{
    const VELMCOPYARGS &a = Args(pArgs);
    struct stat st;
    if (fstatat(src.dirFd, src.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return Fail(errno == ENOENT ? VLIB_ERR_NO_FILE : VELM_ERR_COPY_OTHER);
    if (!S_ISFIFO(st.st_mode) && !S_ISSOCK(st.st_mode)) {
        VLOG_ERR("[%s] is a device: it is not made again, the copy is incomplete", src.path.c_str());
        return Fail(VLIB_ERR_ACCESS);
    }
    bool exists = false;
    if (int free = DestinationFree(dst, a, exists); free != 0)
        return free > 0 ? 0 : -1;
    // A node of one user never becomes a set-user-ID node of another.
    std::string tmp = MakeTemporaryNode(dst.dirFd, st.st_mode & (S_IFMT | 0777));
    if (tmp.empty()) {
        VLOG_ERR("failed to make [%s] (%d)%m", dst.path.c_str(), errno);
        return Fail(errno == EPERM || errno == EACCES ? VLIB_ERR_ACCESS : VELM_ERR_COPY_OTHER);
    }
    if (SetNodeMetadata(dst.dirFd, tmp, st, a, dstType) != 0 || PlaceTemporary(dst.dirFd, tmp, dst.name, exists) != 0) {
        int err = errno;
        unlinkat(dst.dirFd, tmp.c_str(), 0);
        if (err == EEXIST)
            return a.overwrite == 0 ? 0 : Fail(VELM_ERR_COPY_EXISTS);
        if (!VLIBCErrGet())
            VLIB_ERR(VELM_ERR_COPY_OTHER);
        return -1;
    }
    if (a.blMove && unlinkat(src.dirFd, src.name.c_str(), 0) != 0)
        VLOG_ERR("failed to remove(%s), reason=[(%d)%m]", src.path.c_str(), errno);
    return 0;
}

}  // namespace velm::copy
