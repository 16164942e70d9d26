// The companion folders of a share, held open and walked relative to each other.
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "ea_int.hpp"
#include "platform/xattr.h"
#include "velm/fs.h"
#include "vlib/log.h"
#include "vlib/walk.hpp"

using namespace velm::ea;

namespace {

bool IsDot(const char *name)
{
    return strcmp(name, ".") == 0 || strcmp(name, "..") == 0;
}

/* The folder part of a path as EADirPath cuts it ("." for a bare name). */
std::string FolderOf(const std::string &path)
{
    PathParts parts = SplitPath(path);
    if (!parts.slash)
        return ".";
    return parts.dir.empty() ? "/" : parts.dir;
}

}  // namespace

DIR *velm::ea::Listing(int fd)
{
    int listed = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    DIR *d = listed >= 0 ? fdopendir(listed) : nullptr;
    if (!d && listed >= 0) {
        int err = errno;
        close(listed);
        errno = err;
    }
    // A descriptor of the same open folder shares its position: the listing starts at its head.
    if (d)
        rewinddir(d);
    return d;
}

/* Whether the folder held open is the one just made: empty, and this user's where the file
 * system keeps owners. Another user of the share may have exchanged the new folder with a
 * folder of someone else's in the same share (or renamed one to its name) before it was
 * opened. */
static bool JustMade(int fd, const std::string &path)
{
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    if (KeepsOwners(path) && st.st_uid != geteuid())
        return false;
    Dir d(Listing(fd));
    if (!d.Get())
        return false;
    while (struct dirent *ent = readdir(d.Get())) {
        if (!IsDot(ent->d_name))
            return false;
    }
    return true;
}

/* A new companion folder gets mode 0777 and the folder access list, as every one. The tool
 * and the attribute reach the folder held open through its descriptor: a link swapped in at
 * its name meanwhile is never what they act on, nor a folder exchanged for it. */
int velm::ea::CompanionDirPrepare(int fd, const std::string &path)
{
    if (!JustMade(fd, path)) {
        VLOG_ERR("the folder made at %s was exchanged before it was opened, refused.", path.c_str());
        VLIB_ERR(VLIB_ERR_ACCESS);
        errno = EPERM;
        return -1;
    }
    if (fchmod(fd, 0777) != 0 || RunTool(VELM_EA_ACLTOOL, "-set-eadir-acl", vlib::FdPath(fd).c_str()) < 0) {
        VLIB_ERR(VLIB_ERR_CHILD);
        return -1;
    }
    if (FsKind(path) == FS_TYPE_HFSPLUS) {
        uint8_t finderInfo[VELM_AD_FINDERINFO_SIZE] = {0};
        finderInfo[8] = 0x40;  // the Finder's invisible flag
        if (PLATSetxattr(SelfFdPath(fd).c_str(), VELM_EA_XATTR_FINDERINFO, finderInfo, sizeof(finderInfo), 0) != 0) {
            VLIB_ERR(VLIB_ERR_CHILD);
            return -1;
        }
    }
    return 0;
}

namespace {

/* Unlinks every entry of the folder fd but folders that hold something: 1 with the name of
 * the first such folder in name, 0 when the folder is empty, -1 with errno. */
int EmptyOneLevel(int fd, std::string &name)
{
    Dir d(Listing(fd));
    if (!d.Get())
        return -1;
    while (struct dirent *ent = readdir(d.Get())) {
        if (IsDot(ent->d_name))
            continue;
        if (unlinkat(fd, ent->d_name, 0) == 0 || errno == ENOENT)
            continue;
        if (errno != EISDIR && errno != EPERM)
            return -1;
        if (unlinkat(fd, ent->d_name, AT_REMOVEDIR) == 0 || errno == ENOENT)
            continue;
        if (errno != ENOTEMPTY && errno != EEXIST)
            return -1;
        name = ent->d_name;
        return 1;
    }
    return 0;
}

bool Is(const struct stat &st, dev_t dev, ino_t ino)
{
    return st.st_dev == dev && st.st_ino == ino;
}

}  // namespace

/* A tree of any depth is emptied with a few descriptors: the walk holds only the folder it
 * is in, goes down by name and back up through "..", checked to be the folder it came from
 * (a folder moved meanwhile ends the walk), and keeps the names of the way down. */
int velm::ea::EmptyDirFd(int dirFd)
{
    struct Level {
        std::string name;  // in the folder above
        dev_t dev;
        ino_t ino;
    };
    std::vector<Level> down;
    struct stat top;
    vlib::UniqueFd cur(fcntl(dirFd, F_DUPFD_CLOEXEC, 0));
    if (!cur.Ok() || fstat(cur.Get(), &top) != 0)
        return -1;
    for (;;) {
        std::string name;
        const int left = EmptyOneLevel(cur.Get(), name);
        if (left < 0)
            return -1;
        struct stat st;
        if (left == 1) {
            vlib::UniqueFd sub(openat(cur.Get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!sub.Ok() || fstat(sub.Get(), &st) != 0)
                return -1;
            down.push_back({name, st.st_dev, st.st_ino});
            cur = std::move(sub);
            continue;
        }
        if (down.empty())
            return 0;
        const Level done = down.back();
        down.pop_back();
        const dev_t upDev = down.empty() ? top.st_dev : down.back().dev;
        const ino_t upIno = down.empty() ? top.st_ino : down.back().ino;
        vlib::UniqueFd up(openat(cur.Get(), "..", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!up.Ok() || fstat(up.Get(), &st) != 0 || !Is(st, upDev, upIno)) {
            errno = ESTALE;
            return -1;
        }
        if (unlinkat(up.Get(), done.name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT)
            return -1;
        cur = std::move(up);
    }
}

int CompanionDir::OpenIn(int parentFd, const std::string &parentPath, const std::string &name, bool create)
{
    name_ = name;
    path_ = parentPath + "/" + name;
    bool made = false;
    fd_.Reset(openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd_.Ok() && errno == ENOENT && create) {
        // Only a folder this call made is prepared: one another process made meanwhile is
        // theirs to prepare (and may be someone else's folder renamed to the name).
        made = mkdirat(parentFd, name.c_str(), 0777) == 0;
        if (!made && errno != EEXIST) {
            VLIB_ERR(VELM_ERR_EA_MKDIR);
            return -1;
        }
        fd_.Reset(openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    }
    if (!fd_.Ok()) {
        if (errno == ENOENT)
            return 0;
        if (errno == ENOTDIR || errno == ELOOP) {
            VLOG_ERR("%s is not a folder (a link or a file in its place), refused.", path_.c_str());
            VLIB_ERR(VLIB_ERR_ACCESS);
            return -1;
        }
        VLIB_ERR(VLIB_ERR_OPEN);
        return -1;
    }
    if (made && CompanionDirPrepare(fd_.Get(), path_) != 0)
        return -1;
    // The companions written into a new folder outlast a power cut only with its name.
    if (made && fsync(parentFd) != 0) {
        VLIB_ERR(VLIB_ERR_WRITE);
        return -1;
    }
    return 1;
}

// The folder a file lies in is walked from "/" (or the working folder): a link at any of its
// components is refused, never followed.
int CompanionDir::Open(const std::string &path, bool create)
{
    std::string folder = FolderOf(path);
    parent_.Reset(WalkPath(folder, O_RDONLY | O_DIRECTORY));
    if (!parent_.Ok()) {
        if (errno == ENOENT && !create)
            return 0;
        if (errno != ELOOP && errno != ENOTDIR && errno != EPERM && errno != EINVAL)
            VLIB_ERR(VLIB_ERR_OPEN);
        return -1;
    }
    return OpenIn(parent_.Get(), folder == "/" ? "" : folder, VELM_EA_DIR, create);
}

int CompanionDir::OpenSub(const std::string &name, bool create, CompanionDir &sub) const
{
    if (name.empty() || name.find('/') != std::string::npos || IsDot(name.c_str())) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    sub.parent_.Reset(fcntl(fd_.Get(), F_DUPFD_CLOEXEC, 0));
    if (!sub.parent_.Ok()) {
        VLIB_ERR(VLIB_ERR_OPEN);
        return -1;
    }
    return sub.OpenIn(sub.parent_.Get(), path_, name, create);
}

int CompanionDir::OpenAt(const std::string &name, int flags, mode_t mode) const
{
    if (name.empty() || name.find('/') != std::string::npos) {
        errno = EINVAL;
        return -1;
    }
    int fd = vlib::WalkOpenAt(fd_.Get(), name, flags & ~O_TRUNC, mode);
    return OneNameForWriting(fd, flags, path_ + "/" + name);
}

bool CompanionDir::StatAt(const std::string &name, struct stat &st) const
{
    return fstatat(fd_.Get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

int CompanionDir::RemoveAt(const std::string &name) const
{
    return RemoveEntryAt(fd_.Get(), name);
}

int velm::ea::RemoveEntryAt(int dirFd, const std::string &name)
{
    if (unlinkat(dirFd, name.c_str(), 0) == 0 || errno == ENOENT)
        return 0;
    if (errno != EISDIR && errno != EPERM)
        return -1;
    Fd sub(openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!sub.Ok() || EmptyDirFd(sub.Get()) != 0)
        return -1;
    return unlinkat(dirFd, name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT ? 0 : -1;
}

int CompanionDir::RemoveIfEmpty() const
{
    Dir d(Listing(fd_.Get()));
    if (!d.Get()) {
        VLOG_ERR("Failed to opendir %s, reason=%m.\n", path_.c_str());
        return -1;
    }
    bool cover = false;
    while (struct dirent *ent = readdir(d.Get())) {
        struct stat st;
        if (IsDot(ent->d_name))
            continue;
        if (strcmp(ent->d_name, ".cover") != 0 || !StatAt(ent->d_name, st) || !S_ISREG(st.st_mode))
            return -1;
        cover = true;
    }
    if (cover && unlinkat(fd_.Get(), ".cover", 0) != 0)
        return -1;
    return unlinkat(parent_.Get(), name_.c_str(), AT_REMOVEDIR) == 0 ? 0 : -1;
}

bool velm::ea::MayReadInto(const struct stat &st, uid_t owner, const std::string &name)
{
    const bool rootsOwn = st.st_uid == 0 && (st.st_mode & S_IROTH);
    if (S_ISREG(st.st_mode) && st.st_nlink == 1 && (owner == (uid_t)-1 || st.st_uid == owner || rootsOwn))
        return true;
    VLOG_ERR("%s has a second name or another owner than its file: it is not read", name.c_str());
    VLIB_ERR(VLIB_ERR_ACCESS);
    errno = EPERM;
    return false;
}

bool velm::ea::MayReadFd(int fd, uid_t owner, const std::string &name)
{
    struct stat st;
    if (fstat(fd, &st) != 0) {
        VLIB_ERR(VLIB_ERR_STAT);
        return false;
    }
    return MayReadInto(st, owner, name);
}

uid_t velm::ea::OwnerOf(const std::string &path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0 ? st.st_uid : 0;
}

bool velm::ea::KeepsOwners(const std::string &path)
{
    int kind = FsKind(path);
    return kind != FS_TYPE_VFAT && kind != FS_TYPE_NTFS && kind != FS_TYPE_CIFS;
}

int velm::ea::CopyAt(const CompanionDir &from, const std::string &fromName, const CompanionDir &to,
                     const std::string &toName, uid_t owner)
{
    Fd in(from.OpenAt(fromName, O_RDONLY));
    struct stat st;
    if (!in.Ok() || fstat(in.Get(), &st) != 0) {
        if (in.Ok() || errno == ENOENT)
            VLIB_ERR(VLIB_ERR_OPEN);
        return -1;
    }
    if (!MayReadInto(st, owner, fromName))
        return -1;
    const bool giveOwner = geteuid() == 0 && KeepsOwners(to.Path());
    return ReplaceAt(to.DirFd(), toName, st.st_mode & 0777, false, [&](int out) {
        if (!CopyBytes(in.Get(), out))
            return false;
        if (giveOwner && fchown(out, st.st_uid, st.st_gid) != 0) {
            VLOG_ERR("Failed to give %s/%s its owner. %m", to.Path().c_str(), toName.c_str());
            VLIB_ERR(VLIB_ERR_WRITE);
            return false;
        }
        return true;
    });
}
