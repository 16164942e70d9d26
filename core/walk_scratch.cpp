// A private folder of this process in a folder others can write, and the moves of what it
// built over the fixed names of that folder.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <string_view>

#include "vlib/error.h"
#include "vlib/log.h"
#include "vlib/root.h"
#include "vlib/walk.hpp"
#include "walk_int.hpp"

namespace {

constexpr int kMaxDepth = 8;
constexpr int kPlaceAttempts = 4;
constexpr size_t kRandomChars = 6;

/* The entries of the folder fd, read through a descriptor of their own. */
DIR *Entries(int fd)
{
    int dupFd = dup(fd);
    DIR *dir = dupFd >= 0 ? fdopendir(dupFd) : nullptr;
    if (!dir && dupFd >= 0)
        close(dupFd);
    return dir;
}

/* Removes everything in the folder fd (this process's own: what stands there was made in
 * it by this system), never following a link. */
void EmptyFolder(int fd, int depth)
{
    DIR *dir = Entries(fd);
    if (!dir)
        return;
    while (struct dirent *ent = readdir(dir)) {
        if (strcmp(ent->d_name, ".") == 0 || strcmp(ent->d_name, "..") == 0)
            continue;
        if (unlinkat(fd, ent->d_name, 0) == 0 || errno != EISDIR || depth >= kMaxDepth)
            continue;
        vlib::UniqueFd sub(openat(fd, ent->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (sub.Ok())
            EmptyFolder(sub.Get(), depth + 1);
        unlinkat(fd, ent->d_name, AT_REMOVEDIR);
    }
    closedir(dir);
}

/* A private folder of a maker of prefix that is gone: this user's own folder of that
 * form whose lock no one holds. Opened, locked and returned; -1 otherwise. */
int LeftOver(int sharedFd, const char *szName)
{
    vlib::UniqueFd fd(openat(sharedFd, szName,
                             O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st;
    if (!fd.Ok() || fstat(fd.Get(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() ||
        !vlib::OursStat(st) || flock(fd.Get(), LOCK_EX | LOCK_NB) != 0)
        return -1;
    return fd.Release();
}

/* Removes the private folders of prefix that killed makers left. */
void RemoveLeftOvers(int sharedFd, std::string_view prefix)
{
    DIR *dir = Entries(sharedFd);
    if (!dir)
        return;
    while (struct dirent *ent = readdir(dir)) {
        std::string_view name(ent->d_name);
        if (name.size() != prefix.size() + kRandomChars || name.substr(0, prefix.size()) != prefix)
            continue;
        vlib::UniqueFd left(LeftOver(sharedFd, ent->d_name));
        if (!left.Ok())
            continue;
        VLOG_ERR("[%s] was left by a process that ended before it removed it, removed.", ent->d_name);
        EmptyFolder(left.Get(), 0);
        unlinkat(sharedFd, ent->d_name, AT_REMOVEDIR);
    }
    closedir(dir);
}

/* The new folder, locked while this record lives; false when a sweep of another maker
 * took it between its making and the lock (it is gone, or going). */
bool LockedAndThere(int fd)
{
    struct stat st;
    return flock(fd, LOCK_EX | LOCK_NB) == 0 && fstat(fd, &st) == 0 && st.st_nlink > 0;
}

/* What stands at the fixed name and is not a file of this system: a rename replaces a
 * link, a FIFO or another user's file and never writes through it; only a folder must be
 * moved out of the way. 0, or -1 when it cannot be. */
int ClearFixedName(int sharedFd, const std::string &fixedName)
{
    struct stat st;
    if (fstatat(sharedFd, fixedName.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        (vlib::OursStat(st) && !S_ISDIR(st.st_mode)))
        return 0;
    if (S_ISDIR(st.st_mode))
        return vlib::SetAsideAt(sharedFd, fixedName) < 0 ? -1 : 0;
    VLOG_ERR("[%s] is not a file of this system (owner %u, mode %o), replaced.", fixedName.c_str(),
             (unsigned)st.st_uid, (unsigned)st.st_mode);
    return 0;
}

int Failed(const std::string &what, int code)
{
    VLOG_ERR("errno=%d/%m, cannot make a private folder in [%s].", errno, what.c_str());
    VLIB_ERR(code);
    return -1;
}

}  // namespace

vlib::Scratch::Scratch(std::string sharedFolder) : sharedFolder_(std::move(sharedFolder)) {}

int vlib::Scratch::Make(std::string_view prefix)
{
    Remove();
    const std::string shared = rooted(SysPath(sharedFolder_));
    shared_.Reset(open(shared.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!shared_.Ok())
        return Failed(shared, VLIB_ERR_OPEN);
    RemoveLeftOvers(shared_.Get(), prefix);
    for (int tries = 0; tries < 4; ++tries) {
        std::string name;
        UniqueFd fd(MakeTempAt(shared_.Get(), prefix, 0700, name, true));
        if (!fd.Ok())
            return Failed(shared, VLIB_ERR_OPEN);
        if (!LockedAndThere(fd.Get()))
            continue;
        dir_ = std::move(fd);
        name_ = name;
        path_ = shared + "/" + name;
        return 0;
    }
    errno = EEXIST;
    return Failed(shared, VLIB_ERR_OPEN);
}

int vlib::Scratch::Place(const std::string &name, const std::string &fixedName, struct stat *pReplaced)
{
    UniqueFd file(dir_.Ok() ? openat(dir_.Get(), name.c_str(),
                                     O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)
                            : -1);
    struct stat st;
    if (!file.Ok() || fstat(file.Get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        VLOG_ERR("[%s] of [%s] is no file to place.", name.c_str(), path_.c_str());
        VLIB_ERR(VLIB_ERR_NO_FILE);
        return -1;
    }
    /* In a folder others can write the file is recorded as this system's before it appears
     * at its name, under the makers' lock so that another maker's record of the name cannot
     * come between. */
    std::optional<walk::MakersLock> makers;
    if (walk::KnownByRecords(shared_.Get())) {
        makers.emplace(shared_.Get());
        if (!makers->Ok() || makers->Record(fixedName, file.Get()) != 0) {
            VLIB_ERR(VLIB_ERR_ACCESS);
            return -1;
        }
    }
    for (int i = 0; i < kPlaceAttempts; ++i) {
        if (ClearFixedName(shared_.Get(), fixedName) != 0) {
            if (makers)
                makers->Settle(false);
            return -1;
        }
        if (pReplaced && (fstatat(shared_.Get(), fixedName.c_str(), pReplaced, AT_SYMLINK_NOFOLLOW) != 0 ||
                          !S_ISREG(pReplaced->st_mode)))
            *pReplaced = {};
        if (renameat(dir_.Get(), name.c_str(), shared_.Get(), fixedName.c_str()) == 0) {
            if (makers)
                makers->Settle(true);
            if (fsync(shared_.Get()) != 0)
                VLOG_ERR("errno=%d/%m, cannot sync [%s] after [%s] was placed.", errno,
                         sharedFolder_.c_str(), fixedName.c_str());
            return 0;
        }
        if (errno != EISDIR && errno != ENOTEMPTY && errno != EEXIST)
            break;
    }
    int err = errno;
    if (makers)
        makers->Settle(false);
    VLOG_ERR("renameat(%s/%s, %s/%s) = (%d)/%m", path_.c_str(), name.c_str(),
             sharedFolder_.c_str(), fixedName.c_str(), err);
    VLIB_ERR(err == EACCES || err == EPERM ? VLIB_ERR_ACCESS : VLIB_ERR_RENAME);
    return -1;
}

void vlib::Scratch::Remove()
{
    if (!dir_.Ok())
        return;
    int err = errno;
    EmptyFolder(dir_.Get(), 0);
    /* In a folder without the sticky bit another user may have moved it away and put a
     * folder of theirs at its name: only the folder made here is removed. */
    struct stat made, there;
    if (fstat(dir_.Get(), &made) == 0 &&
        fstatat(shared_.Get(), name_.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 &&
        made.st_dev == there.st_dev && made.st_ino == there.st_ino)
        unlinkat(shared_.Get(), name_.c_str(), AT_REMOVEDIR);
    dir_.Reset();
    path_.clear();
    name_.clear();
    errno = err;
}
