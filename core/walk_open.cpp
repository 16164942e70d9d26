// Opens a file or folder below a folder others can write, refusing links at any component.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/openat2.h"
#include "vlib/error.h"
#include "vlib/log.h"
#include "vlib/walk.hpp"
#include "walk_int.hpp"

using namespace vlib::walk;

namespace {

constexpr uint64_t kResolve = VELM_RESOLVE_NO_SYMLINKS | VELM_RESOLVE_NO_MAGICLINKS;

/* A refusal for what the open itself found: a FIFO without a reader, a folder opened for
 * writing, a device without its driver. */
int Refusal(int err)
{
    return err == ENXIO || err == EISDIR || err == ENODEV || err == EWOULDBLOCK ? EPERM : err;
}

/* Whether the caller writes, truncates or changes the final entry. A second name below a
 * folder others can write may lead to a file elsewhere (/etc/shadow, another user's private
 * file), so such a file is only ever read, and read only when it is not root's: the system
 * never gives a file of its own a second name there. */
bool Changes(int flags, unsigned how)
{
    return (flags & O_ACCMODE) != O_RDONLY || (flags & O_TRUNC) || (how & vlib::kWalkChange);
}

/* Checks what the final open gave (found at leaf in the folder dirFd, when walked one
 * component at a time) and makes it what the caller asked for. */
int Finish(int fd, int flags, unsigned how, int dirFd = -1, const std::string &leaf = "")
{
    struct stat st;
    if (fstat(fd, &st) != 0) {
        int err = errno;
        close(fd);
        errno = err;
        return -1;
    }
    bool kindOk = (flags & O_DIRECTORY) ? S_ISDIR(st.st_mode)
                                        : S_ISREG(st.st_mode) ||
                                              ((how & vlib::kWalkFileOrFolder) && S_ISDIR(st.st_mode));
    // In a folder others can write a file of the system's own is known by its maker's
    // record, which names that very file whatever other names it is given.
    bool recorded = (how & vlib::kWalkOurs) && dirFd >= 0 && S_ISREG(st.st_mode) && KnownByRecords(dirFd);
    bool secondName = !recorded && S_ISREG(st.st_mode) && st.st_nlink > 1 &&
                      (st.st_uid == 0 || Changes(flags, how));
    if (secondName)
        VLOG_ERR("a file of %lu names (owner %u) is not opened to %s here, refused.",
                 (unsigned long)st.st_nlink, (unsigned)st.st_uid,
                 Changes(flags, how) ? "be written or changed" : "be read");
    int ours = !(how & vlib::kWalkOurs) ? 1 : recorded ? Trust(dirFd, leaf, fd, st) : vlib::OursStat(st);
    if (!kindOk || secondName || ours <= 0) {
        int err = kindOk && !secondName && ours < 0 ? errno : EPERM;
        close(fd);
        errno = err;
        return -1;
    }
    if (((flags & O_TRUNC) && ftruncate(fd, 0) != 0) ||
        (!(flags & O_NONBLOCK) && fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0)) {
        int err = errno;
        close(fd);
        errno = err == EPERM ? EIO : err;
        return -1;
    }
    return fd;
}

int FinalFlags(int flags)
{
    return (flags & ~O_TRUNC) | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
}

int OpenFinalOnce(int dirFd, const std::string &name, int flags, mode_t mode, unsigned how)
{
    int fd = openat(dirFd, name.c_str(), FinalFlags(flags), mode);
    if (fd < 0) {
        int err = errno;
        struct stat st;
        bool seen = (err == ENOTDIR || err == EACCES) &&
                    fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
        // A link opened as a folder answers ENOTDIR, and the kernel's guard of sticky
        // folders answers EACCES for another user's link, FIFO or file: say what it is.
        if (seen && S_ISLNK(st.st_mode))
            errno = ELOOP;
        else if (seen && err == EACCES && !vlib::OursStat(st))
            errno = EPERM;
        else
            errno = Refusal(err);
        return -1;
    }
    return Finish(fd, flags, how, dirFd, name);
}

/* One kernel call for the whole path where the kernel has openat2 and no component needs a
 * look of its own: -2 when the kernel lacks it. */
int OpenWhole(int dirFd, const std::vector<std::string_view> &parts, int flags, mode_t mode,
              unsigned how)
{
    if ((how & vlib::kWalkOurs) || parts.empty())
        return -2;
    std::string joined;
    for (std::string_view p : parts) {
        if (!joined.empty())
            joined += '/';
        joined += p;
    }
    uint64_t resolve = kResolve | (dirFd == AT_FDCWD ? 0 : VELM_RESOLVE_BENEATH);
    if (dirFd == AT_FDCWD)
        joined.insert(0, "/");
    int openFlags = FinalFlags(flags);
    // O_TMPFILE holds O_DIRECTORY's bit: only the whole of it takes a mode.
    bool takesMode = (openFlags & O_CREAT) || (openFlags & O_TMPFILE) == O_TMPFILE;
    uint64_t how2Mode = takesMode ? (uint64_t)(mode & 07777) : 0;
    int fd = VELMPlatOpenat2(dirFd, joined.c_str(), (uint64_t)openFlags, how2Mode, resolve);
    if (fd < 0) {
        // A path longer than the kernel takes at once is walked one component at a time.
        if (errno == ENOSYS || errno == ENAMETOOLONG)
            return -2;
        errno = Refusal(errno);
        return -1;
    }
    return Finish(fd, flags, how);
}

/* The walk of rel's components from dirFd (AT_FDCWD: from "/"). */
int WalkFrom(int dirFd, std::string_view rel, int flags, mode_t mode, unsigned how)
{
    std::vector<std::string_view> parts;
    if (!Components(rel, parts))
        return Failed(rel, errno);
    if (parts.empty() && !(flags & O_DIRECTORY))
        return Failed(rel, EINVAL);
    // "name/" (or "name/.") names a folder, never the file name is.
    if (!parts.empty() && EndsInSlash(rel) && !(flags & O_DIRECTORY)) {
        if (flags & O_CREAT)
            return Failed(rel, EISDIR);
        flags |= O_DIRECTORY;
    }
    int fd = OpenWhole(dirFd, parts, flags, mode, how);
    if (fd == -2) {
        vlib::UniqueFd root(dirFd == AT_FDCWD ? open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1);
        int start = dirFd == AT_FDCWD ? root.Get() : dirFd;
        if (start < 0)
            return Failed(rel, errno);
        if (parts.empty())
            return dirFd == AT_FDCWD ? root.Release() : fcntl(start, F_DUPFD_CLOEXEC, 0);
        vlib::UniqueFd folder(WalkFolders(start, parts, parts.size() - 1, how));
        fd = folder.Ok() ? OpenFinal(folder.Get(), std::string(parts.back()), flags, mode, how) : -1;
    }
    return fd >= 0 ? fd : Failed(rel, errno);
}

}  // namespace

void vlib::UniqueFd::Reset(int fd)
{
    if (fd_ >= 0) {
        int err = errno;
        close(fd_);
        errno = err;
    }
    fd_ = fd;
}

bool vlib::OursStat(const struct stat &st)
{
    bool owner = st.st_uid == 0 || st.st_uid == geteuid();
    bool closed = (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
    if (S_ISDIR(st.st_mode))
        return owner && closed;
    return S_ISREG(st.st_mode) && owner && closed && st.st_nlink == 1;
}

int vlib::walk::OpenFinal(int dirFd, const std::string &name, int flags, mode_t mode, unsigned how)
{
    /* A name a maker replaced as it was looked at is opened again. */
    for (int i = 0; i < 3; ++i) {
        int fd = OpenFinalOnce(dirFd, name, flags, mode, how);
        if (fd >= 0 || errno != EAGAIN)
            return fd;
    }
    return OpenFinalOnce(dirFd, name, flags, mode, how);
}

int vlib::WalkOpenAt(int dirFd, std::string_view rel, int flags, mode_t mode, unsigned how)
{
    if (dirFd == AT_FDCWD) {
        UniqueFd cwd(open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        return cwd.Ok() ? WalkFrom(cwd.Get(), rel, flags, mode, how) : Failed(rel, errno);
    }
    if (dirFd < 0)
        return Failed(rel, EBADF);
    return WalkFrom(dirFd, rel, flags, mode, how);
}

int vlib::WalkOpenBelow(const char *szTrusted, std::string_view rel, int flags, mode_t mode,
                        unsigned how)
{
    UniqueFd top(open(szTrusted, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!top.Ok()) {
        int err = errno;
        VLOG_ERR("errno=%d/%m, cannot open the folder [%s].", err, szTrusted);
        VLIB_ERR(err == ENOENT ? VLIB_ERR_NO_FILE : VLIB_ERR_OPEN);
        errno = err;
        return -1;
    }
    return WalkFrom(top.Get(), rel, flags, mode, how);
}

int vlib::WalkOpen(std::string_view absPath, int flags, mode_t mode, unsigned how)
{
    if (absPath.empty() || absPath[0] != '/')
        return Failed(absPath, EINVAL);
    return WalkFrom(AT_FDCWD, absPath.substr(1), flags, mode, how);
}
