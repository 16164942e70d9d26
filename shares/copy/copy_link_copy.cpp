// A symbolic link is copied as a link: its text is made again beside the destination
// and renamed into place; the link is never followed.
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

/* Makes the link beside the destination in its folder under a name no one can predict (a
 * user of the folder could fill every name of a counted form first): the name, or "" with
 * errno set. */
std::string MakeTemporaryLink(const std::string &target, int dirFd)
{
    std::string name;
    return vlib::MakeTempLinkAt(dirFd, kTempPrefix, target, name) == 0 ? name : std::string();
}

/* Owner and times of the link just made, given through its own descriptor: only while the name
 * still holds a link of this user's with the text just written (another user who exchanged it
 * gets nothing of theirs changed). */
void SetLinkMetadata(int dirFd, const std::string &tmp, const std::string &target, const struct stat &src,
                     const VELMCOPYARGS &a, int dstType)
{
    struct stat st;
    vlib::UniqueFd fd(LinkOpenAt(dirFd, tmp, st));
    char text[kPathMax];
    ssize_t n = fd.Ok() ? readlinkat(fd.Get(), "", text, sizeof(text)) : -1;
    if (n < 0 || st.st_uid != geteuid() || std::string(text, (size_t)n) != target) {
        VLOG_ERR("the link made at [%s] was exchanged, its owner and times are not given", tmp.c_str());
        return;
    }
    uint32_t uid = src.st_uid, gid = src.st_gid;
    if (OwnerFor(a, dstType, uid, gid) && fchownat(fd.Get(), "", uid, gid, AT_EMPTY_PATH) != 0)
        VLOG_ERR("failed to fchown destination to uid=%u, gid=%u, errno=%d/%m", uid, gid, errno);
    struct timespec t[2] = {src.st_atim, src.st_mtim};
    if (utimensat(fd.Get(), "", t, AT_EMPTY_PATH) != 0)
        VLOG_ERR("VLIBCFileUTime(%s) (errno:%d %m)", tmp.c_str(), errno);
}

}  // namespace

int LinkOpenAt(int dirFd, const std::string &name, struct stat &st)
{
    vlib::UniqueFd fd(openat(dirFd, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.Ok() || fstat(fd.Get(), &st) != 0 || !S_ISLNK(st.st_mode))
        return -1;
    return fd.Release();
}

int CopyLinkCopy(const At &src, const At &dst, const VELMCOPYARGS *pArgs, int dstType)
{
    const VELMCOPYARGS &a = Args(pArgs);
    if (dstType == kFsFat) {
        VLOG_ERR("[%s] is a symbolic link, which FAT cannot hold: passed over", src.path.c_str());
        return Fail(VELM_ERR_COPY_SHORT_WRITE);
    }
    struct stat st;
    char target[kPathMax];
    ssize_t n = fstatat(src.dirFd, src.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0
                    ? readlinkat(src.dirFd, src.name.c_str(), target, sizeof(target) - 1)
                    : -1;
    if (n < 0) {
        if (errno == ENOENT)
            return Fail(VLIB_ERR_NO_FILE);
        VLOG_ERR("failed to check [%s] [(%d)%m]", src.path.c_str(), errno);
        return Fail(VELM_ERR_COPY_OTHER);
    }
    target[n] = '\0';
    bool exists = false;
    if (int free = DestinationFree(dst, a, exists); free != 0)
        return free > 0 ? 0 : -1;
    std::string tmp = MakeTemporaryLink(target, dst.dirFd);
    if (tmp.empty()) {
        VLOG_ERR("failed to make link [%s] [(%d)%m]", dst.path.c_str(), errno);
        return Fail(errno == EPERM || errno == EACCES ? VLIB_ERR_ACCESS : VELM_ERR_COPY_OTHER);
    }
    SetLinkMetadata(dst.dirFd, tmp, target, st, a, dstType);
    if (PlaceTemporary(dst.dirFd, tmp, dst.name, exists) != 0) {
        int err = errno;
        unlinkat(dst.dirFd, tmp.c_str(), 0);
        if (err == EEXIST)
            return a.overwrite == 0 ? 0 : Fail(VELM_ERR_COPY_EXISTS);
        VLOG_ERR("rename [%s] to [%s] fail (%d)%m", tmp.c_str(), dst.path.c_str(), err);
        return Fail(VELM_ERR_COPY_OTHER);
    }
    if (a.blMove && unlinkat(src.dirFd, src.name.c_str(), 0) != 0)
        VLOG_ERR("failed to remove(%s), reason=[(%d)%m]", src.path.c_str(), errno);
    return 0;
}

}  // namespace velm::copy
