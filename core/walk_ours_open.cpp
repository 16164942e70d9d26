// Opens (or makes) a file or folder of this system below a folder others can write,
// setting aside whatever else was planted at its name.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <string_view>

#include "vlib/error.h"
#include "vlib/log.h"
#include "vlib/root.h"
#include "vlib/walk.hpp"
#include "walk_int.hpp"

namespace {

constexpr int kAttempts = 4;

int OpenOnce(int dirFd, std::string_view rel, int flags, mode_t mode)
{
    if ((flags & O_DIRECTORY) && (flags & O_CREAT))
        return vlib::WalkMakeDirAt(dirFd, rel, mode, vlib::kWalkOurs);
    return vlib::WalkOpenAt(dirFd, rel, flags, mode, vlib::kWalkOurs);
}

/* What stands at the last name is not ours: set aside, unless the folders on the way are
 * not ours either (refused, never set aside) or it is ours after all (the refusal had
 * another cause). 0 done, -1 failed. */
int SetAsideLast(int dirFd, std::string_view rel, bool folder)
{
    int err = errno;
    std::string leaf;
    vlib::UniqueFd parent(vlib::WalkParentAt(dirFd, rel, leaf, vlib::kWalkOurs));
    if (!parent.Ok())
        return -1;
    struct stat st;
    if (fstatat(parent.Get(), leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && vlib::OursStat(st) &&
        S_ISDIR(st.st_mode) == folder) {
        errno = err;
        return -1;
    }
    return vlib::SetAsideAt(parent.Get(), leaf) < 0 ? -1 : 0;
}

/* A file made at leaf of a folder known by records (/tmp), or opened there when it is this
 * system's: made and recorded under the makers' lock, so that no other maker takes it for
 * planted before its record is there. -1 with errno (EAGAIN: it keeps being replaced). */
int MadeOrOpenedAt(int dirFd, const std::string &leaf, int flags, mode_t mode)
{
    vlib::walk::MakersLock lock(dirFd);
    if (!lock.Ok())
        return -1;
    bool made = false;
    for (int i = 0; i < kAttempts; ++i) {
        int fd = vlib::walk::OpenFinal(dirFd, leaf, flags & ~(O_CREAT | O_EXCL), 0, vlib::kWalkOurs);
        if (fd >= 0 && (flags & O_EXCL) && !made) {
            close(fd);
            errno = EEXIST;
            return -1;
        }
        if (fd >= 0)
            return fd;
        if (errno == ENOENT) {
            made = lock.Make(dirFd, leaf, mode) == 0;
            if (!made && errno != EEXIST)
                return -1;
            continue;
        }
        made = false;
        bool planted = errno == EPERM || errno == ELOOP || errno == ENOTDIR;
        if (!planted || vlib::SetAsideAt(dirFd, leaf) < 0)
            return -1;
    }
    errno = EAGAIN;
    return -1;
}

int KeepsBeingReplaced(std::string_view rel)
{
    int len = (int)std::min<size_t>(rel.size(), 4096);
    VLOG_ERR("[%.*s] keeps being replaced, refused.", len, rel.data());
    VLIB_ERR(VLIB_ERR_ACCESS);
    errno = EPERM;
    return -1;
}

}  // namespace

int vlib::OursOpenAt(int dirFd, std::string_view rel, int flags, mode_t mode)
{
    mode &= 07755;
    if ((flags & O_CREAT) && !(flags & O_DIRECTORY)) {
        std::string leaf;
        UniqueFd parent(WalkParentAt(dirFd, rel, leaf, kWalkOurs));
        if (!parent.Ok())
            return -1;
        if (walk::KnownByRecords(parent.Get())) {
            int fd = MadeOrOpenedAt(parent.Get(), leaf, flags, mode);
            if (fd >= 0)
                return fd;
            return errno == EAGAIN ? KeepsBeingReplaced(rel) : walk::Failed(rel, errno);
        }
    }
    for (int i = 0; i < kAttempts; ++i) {
        int fd = OpenOnce(dirFd, rel, flags, mode);
        if (fd >= 0)
            return fd;
        bool planted = errno == EPERM || errno == ELOOP || errno == ENOTDIR;
        if (!(flags & O_CREAT) || !planted || SetAsideLast(dirFd, rel, flags & O_DIRECTORY) != 0)
            return -1;
    }
    return KeepsBeingReplaced(rel);
}

int vlib::TmpOpen(std::string_view path, int flags, mode_t mode)
{
    std::string sys = SysPath(path);
    std::string_view rel(sys);
    if (rel.substr(0, 5) != "/tmp/" || rel.size() == 5)
        return walk::Failed(path, EINVAL);
    UniqueFd tmp(open(rooted("/tmp").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!tmp.Ok())
        return walk::Failed(path, errno);
    return OursOpenAt(tmp.Get(), rel.substr(5), flags, mode);
}
