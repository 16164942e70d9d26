// Makes every missing folder of a path. The path often leads below a folder another user
// controls (a volume's "@database" given to the service user): every folder is reached and
// made by descriptor, never through a link that such a user could have put there, and the
// owner and mode go to the descriptor of the folder made, never to a name that might lead
// somewhere else by then.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <string>

#include "velm/fs.h"
#include "velm/storage_err.h"
#include "vlib/log.h"
#include "vlib/walk.hpp"

namespace {

using vlib::UniqueFd;

constexpr int kMaxLinks = 40;
// An entry that changes under each look (another user exchanging it in a loop) fails the
// call after these many, never loops.
constexpr int kTries = 3;

struct MkdirRequest {
    bool replaceNonDir;
    bool setOwner;
    uid_t uid;
    gid_t gid;
    mode_t mode;
};

// Restores the file-creation mask when the call set it.
struct UmaskGuard {
    bool set = false;
    mode_t old = 0;
    ~UmaskGuard()
    {
        if (set)
            umask(old);
    }
};

/* One component still to walk: its name, the end of the component of the caller's path it
 * stands for (a link's target stands for the link), and whether it comes from a link's
 * target (such a component must exist: a link is never made to lead somewhere new). */
struct Component {
    std::string name;
    size_t end;
    bool viaLink;
};

struct Walk {
    const MkdirRequest &req;
    std::deque<Component> todo;
    UniqueFd at;
    int links = 0;
    size_t stop = 0;
};

int Failed(int code, int err)
{
    VLIB_ERR(code);
    errno = err;
    return -1;
}

int NotDir(bool last)
{
    return Failed(last ? VELM_ERR_NOT_DIR_LAST : VELM_ERR_NOT_DIR_INNER, last ? EEXIST : ENOTDIR);
}

bool Empty(int dirFd)
{
    DIR *dir = fdopendir(fcntl(dirFd, F_DUPFD_CLOEXEC, 0));
    if (!dir)
        return false;
    bool empty = true;
    while (struct dirent *ent = readdir(dir)) {
        if (strcmp(ent->d_name, ".") != 0 && strcmp(ent->d_name, "..") != 0) {
            empty = false;
            break;
        }
    }
    closedir(dir);
    return empty;
}

/* Makes the folder name in dirFd and opens it: the descriptor of the folder made, given its
 * owner when one is asked for; -1 with errno (EEXIST, ELOOP, ENOTDIR: something else stands
 * there by now). Before an owner is given, what is found at the name must be the new folder
 * (this user's, empty): another user who exchanged it in the meantime gets nothing of theirs
 * (or of root's) given. */
int MakeAt(int dirFd, const std::string &name, const MkdirRequest &req)
{
    if (mkdirat(dirFd, name.c_str(), req.mode) != 0)
        return -1;
    int how = (req.setOwner ? O_RDONLY : O_PATH) | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    UniqueFd fd(openat(dirFd, name.c_str(), how));
    if (!fd.Ok())
        return -1;
    if (!req.setOwner)
        return fd.Release();
    struct stat st;
    if (fstat(fd.Get(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() || !Empty(fd.Get())) {
        VLOG_ERR("the folder made at [%s] was exchanged before it was opened, refused", name.c_str());
        errno = EPERM;
        return -1;
    }
    if (fchown(fd.Get(), req.uid, req.gid) != 0) {
        VLOG_ERR("cannot give the folder made at [%s] its owner, errno=%m", name.c_str());
        return -1;
    }
    return fd.Release();
}

/* Whether a link in the folder dirFd may be followed: only where no other user can put one. */
bool FolderClosed(int dirFd)
{
    struct stat st;
    return fstat(dirFd, &st) == 0 && vlib::OursStat(st);
}

/* Puts the components of the link's target before the rest; the walk goes on from "/" for an
 * absolute target. */
bool Expand(Walk &w, const Component &c)
{
    char target[4096];
    ssize_t n = readlinkat(w.at.Get(), c.name.c_str(), target, sizeof(target) - 1);
    if (n <= 0 || ++w.links > kMaxLinks) {
        errno = n <= 0 ? errno : ELOOP;
        return false;
    }
    std::string text(target, (size_t)n);
    std::deque<Component> parts;
    for (size_t pos = 0; pos <= text.size();) {
        size_t slash = text.find('/', pos);
        if (slash == std::string::npos)
            slash = text.size();
        std::string part = text.substr(pos, slash - pos);
        if (!part.empty() && part != ".")
            parts.push_back({part, c.end, true});
        pos = slash + 1;
    }
    w.todo.insert(w.todo.begin(), parts.begin(), parts.end());
    if (text[0] == '/')
        w.at.Reset(open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return w.at.Ok();
}

enum Outcome { kNext, kAgain, kFail };

/* What stands at c now: go into it, make it, replace it, follow it, or refuse it. */
Outcome Look(Walk &w, const Component &c, bool last)
{
    struct stat st;
    int at = w.at.Get();
    if (fstatat(at, c.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT || c.viaLink) {
            Failed(VELM_ERR_MKDIR, c.viaLink && errno == ENOENT ? EEXIST : errno);
            return kFail;
        }
        int fd = MakeAt(at, c.name, w.req);
        if (fd < 0)
            return errno == EEXIST || errno == ELOOP || errno == ENOTDIR ? kAgain
                                                                         : (Failed(VELM_ERR_MKDIR, errno), kFail);
        w.at.Reset(fd);
        return kNext;
    }
    if (S_ISDIR(st.st_mode)) {
        UniqueFd fd(openat(at, c.name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        struct stat now;
        if (!fd.Ok() || fstat(fd.Get(), &now) != 0 || !S_ISDIR(now.st_mode))
            return kAgain;
        w.at = std::move(fd);
        return kNext;
    }
    if (S_ISLNK(st.st_mode)) {
        struct stat target;
        bool toDir = fstatat(at, c.name.c_str(), &target, 0) == 0 && S_ISDIR(target.st_mode);
        // Replacing a link to a folder would replace a folder; following it where another
        // user could have put it would make folders wherever that user likes.
        if (w.req.replaceNonDir ? toDir : !FolderClosed(at)) {
            VLOG_ERR("[%s] is a link %s, not followed", c.name.c_str(),
                     w.req.replaceNonDir ? "to a folder" : "in a folder others can write");
            NotDir(last);
            return kFail;
        }
        if (!w.req.replaceNonDir) {
            if (!Expand(w, c)) {
                Failed(VELM_ERR_MKDIR, errno);
                return kFail;
            }
            return kNext;
        }
    } else if (!w.req.replaceNonDir) {
        NotDir(last);
        return kFail;
    }
    // A file, a link or anything else in the way: the name goes (never what it leads to).
    if (unlinkat(at, c.name.c_str(), 0) != 0 && errno != ENOENT)
        return errno == EISDIR || errno == EPERM ? kAgain : (Failed(VELM_ERR_MKDIR, errno), kFail);
    return kAgain;
}

int Step(Walk &w)
{
    Component c = w.todo.front();
    w.todo.pop_front();
    w.stop = c.end;
    bool last = w.todo.empty();
    if (c.name == "..") {
        w.at.Reset(openat(w.at.Get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
        return w.at.Ok() ? 0 : Failed(VELM_ERR_MKDIR, errno);
    }
    for (int i = 0; i < kTries * 2; ++i) {
        switch (Look(w, c, last)) {
        case kNext:
            return 0;
        case kFail:
            return -1;
        case kAgain:
            break;
        }
    }
    VLOG_ERR("the entry [%s] keeps changing, given up", c.name.c_str());
    return Failed(VELM_ERR_MKDIR, EAGAIN);
}

int MkdirWalk(const std::string &work, const MkdirRequest &req, size_t &stop)
{
    Walk w{req, {}, UniqueFd(open(work[0] == '/' ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC))};
    if (!w.at.Ok())
        return Failed(VELM_ERR_MKDIR, errno);
    size_t len = work.size();
    while (len > 1 && work[len - 1] == '/')
        --len;  // a path ending in '/' ends at its last component
    for (size_t pos = work[0] == '/' ? 1 : 0; pos < len;) {
        size_t end = std::min(work.find('/', pos), len);
        std::string part = work.substr(pos, end - pos);
        if (!part.empty() && part != ".")
            w.todo.push_back({part, end, false});
        pos = end + 1;
    }
    while (!w.todo.empty()) {
        if (Step(w) != 0) {
            stop = w.stop;
            return -1;
        }
    }
    return 0;
}

}  // namespace

int VELMFSMkdirP(char *szPath, char **pszStopAt, int replaceNonDir, uid_t uid, gid_t gid,
                 mode_t mode)
{
    VLIB_CHECK_ARG(((void *)0) != szPath, -1);
    VLIB_CHECK_ARG(0 != *szPath, -1);
    std::string work;
    try {
        work = szPath;
    } catch (...) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return -1;
    }
    MkdirRequest req;
    req.replaceNonDir = replaceNonDir != 0;
    req.setOwner = uid != (uid_t)-1 || gid != (gid_t)-1;
    req.uid = uid != (uid_t)-1 ? uid : geteuid();
    req.gid = gid != (gid_t)-1 ? gid : getegid();
    UmaskGuard mask;
    if (mode == (mode_t)-1) {
        req.mode = 0777;
    } else {
        req.mode = mode;
        mask.old = umask(0);
        mask.set = true;
    }
    size_t stop = 0;
    int result;
    try {
        result = MkdirWalk(work, req, stop);
    } catch (...) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        result = -1;
    }
    // On success the caller sees the end of the path (an empty string), trailing
    // slashes included.
    if (pszStopAt)
        *pszStopAt = szPath + (result == 0 ? work.size() : stop);
    return result;
}
