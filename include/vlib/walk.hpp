// The one walk below a folder others can write (a share, a volume, an "@eaDir", /tmp):
// by descriptor, never through a link at any component, never blocking on a FIFO, and
// handing back a descriptor of what was checked so that every later act uses it.
#ifndef VLIB_WALK_HPP
#define VLIB_WALK_HPP

#include <stdio.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <string>
#include <string_view>

namespace vlib {

/* A descriptor closed on the way out (errno kept). */
class UniqueFd {
public:
    explicit UniqueFd(int fd = -1) noexcept : fd_(fd) {}
    ~UniqueFd() { Reset(); }
    UniqueFd(UniqueFd &&o) noexcept : fd_(o.Release()) {}
    UniqueFd &operator=(UniqueFd &&o) noexcept
    {
        Reset(o.Release());
        return *this;
    }
    UniqueFd(const UniqueFd &) = delete;
    UniqueFd &operator=(const UniqueFd &) = delete;
    int Get() const { return fd_; }
    bool Ok() const { return fd_ >= 0; }
    int Release()
    {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void Reset(int fd = -1);

private:
    int fd_;
};

/* A file or folder this system wrote: root's (or the caller's) and closed to writes of group
 * and others; a file is also regular and of one name (no hard link to it elsewhere). */
bool OursStat(const struct stat &st);

/* Every entry walked below the starting folder (the folders on the way and the final one)
 * must pass OursStat; a regular file found in /tmp while others may write it must instead be
 * named by its maker's record, whatever other names it has (VLIBCFileIsRootOwned). */
constexpr unsigned kWalkOurs = 0x1;
/* The final entry (opened without O_DIRECTORY) may be a regular file or a folder: for the
 * acts that apply to both (attribute bits, extended attributes, modes, times). */
constexpr unsigned kWalkFileOrFolder = 0x2;
/* The caller changes the final entry's owner, mode, attributes, extended attributes or
 * times through the descriptor: a regular file of more than one name is refused, whoever
 * owns it, as for an open that writes or truncates. */
constexpr unsigned kWalkChange = 0x4;

/* Opens rel below the folder dirFd (AT_FDCWD: the working folder), one component at a time: a link, a non-folder or ".."
 * at any component is refused ("" and "." components are passed over; a "/" after the last
 * name asks for a folder). The final entry is opened with flags plus O_NOFOLLOW, O_NONBLOCK
 * and O_CLOEXEC: with O_DIRECTORY it must be a folder, else a regular file, and not a file
 * of more than one name (a hard link to a file elsewhere) when it is root's, when the open
 * writes or truncates, or under kWalkChange; O_TRUNC is applied only once it is found to be
 * one, and O_NONBLOCK is cleared again unless asked for. Both ways of walking (the kernel's
 * openat2 and one component at a time) give the same answer, for paths longer than PATH_MAX
 * too. The descriptor, or -1 with errno (ENOENT nothing there, ELOOP a link, ENOTDIR a
 * non-folder on the way or before a final "/", EINVAL "..", EPERM not a regular file or
 * folder, a file of two names refused as above, or not ours under kWalkOurs) and the error
 * record set: 0x0700 nothing there, 0x0300 refused (logged), 0x0900 another failure
 * (logged). */
int WalkOpenAt(int dirFd, std::string_view rel, int flags, mode_t mode = 0, unsigned how = 0);
/* The same below a folder the system names itself (a rooted "/tmp", a volume's mount
 * point), which is opened as named. */
int WalkOpenBelow(const char *szTrusted, std::string_view rel, int flags, mode_t mode = 0,
                  unsigned how = 0);
/* The same for an absolute path, walked from "/". */
int WalkOpen(std::string_view absPath, int flags, mode_t mode = 0, unsigned how = 0);

/* The folder that holds the last component of rel (walked as above) and, in leaf, that
 * component (never empty, "." or ".."): for unlinkat, renameat2, mkdirat and fstatat. */
int WalkParentAt(int dirFd, std::string_view rel, std::string &leaf, unsigned how = 0);
int WalkParent(std::string_view absPath, std::string &leaf, unsigned how = 0);

/* Makes the last folder of rel below dirFd when it is missing (the folders before it must
 * be there) and opens it, never through a link; under kWalkOurs a folder found there that
 * is not ours is refused. The folder's descriptor, or -1 as above (0x0900, logged, when it
 * cannot be made). */
int WalkMakeDirAt(int dirFd, std::string_view rel, mode_t mode, unsigned how = 0);

/* Opens rel below dirFd as a file (with O_DIRECTORY a folder) of this system: every entry
 * walked must pass OursStat (kWalkOurs). With O_CREAT, whatever else stands at the last name
 * (a link, a FIFO, a file of another user or of a second name, a folder in place of a file)
 * is set aside (logged) and the file made anew, its mode without the write bits of group and
 * others, in /tmp while others may write it recorded as made before its name appears (with
 * O_EXCL, a file of the system's already there fails with EEXIST); O_CREAT with O_DIRECTORY
 * makes the folder in the same way. An entry on the way
 * that is not ours is refused, never set aside. The descriptor, or -1 as WalkOpenAt. */
int OursOpenAt(int dirFd, std::string_view rel, int flags, mode_t mode = 0);
/* The same below the rooted /tmp, for a path in it as the system names it ("/tmp/lock")
 * or already under the system root. */
int TmpOpen(std::string_view path, int flags, mode_t mode = 0);

/* Readers of a file in /tmp that another program of the system writes (a hot-plug table,
 * a progress or pid file; the path as TmpOpen takes it): only when TmpOpen finds it a
 * file of this system, never blocking. TmpFopen: the stream, or null with errno ENOENT
 * and 0x0700 when it is missing, 0x0300 (logged) when something else stands there, 0x0900
 * (logged) on another failure. TmpGetKeyValue: as VLIBCFileGetKeyValue on the file, or -1
 * as TmpFopen. */
FILE *TmpFopen(std::string_view path);
int TmpGetKeyValue(std::string_view path, const char *szKey, char *szBuf, int cbBuf, int flags = 0);

/* Removes what stands at name in the folder dirFd (AT_FDCWD: name is a path), never
 * following it: a folder is renamed beside it, never over anything. 1 set aside (logged),
 * 0 nothing there, -1 when it cannot be looked up (0x2700) or removed (0x0300), logged. */
int SetAsideAt(int dirFd, const std::string &name);

/* Makes a new file (or, with folder, a new folder) in the folder dirFd under a name of
 * prefix and six random characters, never following or replacing what stands there:
 * its descriptor (a file opened O_RDWR, a folder O_RDONLY | O_DIRECTORY, both O_CLOEXEC),
 * its name into name; -1 with errno (the error record is left to the caller). A folder that
 * is no longer this user's or is more open than made when it is opened (another user renamed
 * it away and put theirs there) is left as it stands (logged) and another name is tried. */
int MakeTempAt(int dirFd, std::string_view prefix, mode_t mode, std::string &name,
               bool folder = false);

/* The same for a symbolic link holding target (never following or replacing what stands
 * there): 0 and its name into name, or -1 with errno. */
int MakeTempLinkAt(int dirFd, std::string_view prefix, const std::string &target, std::string &name);

/* Every name root makes in a folder others can write (the rooted /tmp unless another folder
 * the system names is given): a private folder of this process, made exclusively under a
 * prefix and six random characters that no one can predict and plant beforehand, mode 0700,
 * so that what is built inside may carry fixed names (a temporary base, an output file, an
 * edit copy) and be reached by path. The shared folder is named as TmpOpen takes a path. A finished file is moved out over a fixed name of the
 * shared folder by Place; what stands at that name and is not a regular file of this system
 * is set aside first (a folder moved beside it, anything else replaced), never written
 * through. The private folder is removed with all it still holds when the record ends; one
 * left by a process that was killed (its lock no longer held) is removed by the next Make
 * of the same prefix. */
class Scratch {
public:
    explicit Scratch(std::string sharedFolder = "/tmp");
    ~Scratch() { Remove(); }
    Scratch(const Scratch &) = delete;
    Scratch &operator=(const Scratch &) = delete;
    /* Makes the private folder (the leftovers of killed makers of prefix removed first).
     * 0, or -1 with the error record set (0x0900, logged). */
    int Make(std::string_view prefix);
    /* The private folder's descriptor, and its path for libraries that take paths. */
    int Fd() const { return dir_.Get(); }
    const std::string &Path() const { return path_; }
    std::string PathOf(std::string_view name) const { return path_ + "/" + std::string(name); }
    /* The shared folder's descriptor (once made). */
    int SharedFd() const { return shared_.Get(); }
    /* Moves the regular file name of the private folder (written and synced by the caller,
     * so that a set of files is synced whole before the first is moved) over fixedName of
     * the shared folder (in /tmp while others may write it recorded as made first), then
     * syncs that folder. 0, or -1 with the error record set (0x0700 no such file, 0x0300 the
     * name cannot be cleared or the file not recorded, 0x2800 the move failed; logged). With
     * pReplaced, what the move replaced: the regular file that stood at fixedName just before
     * it (under the makers' lock, where every placement there waits), else st_ino 0. */
    int Place(const std::string &name, const std::string &fixedName, struct stat *pReplaced = nullptr);
    /* Removes the private folder and everything in it (also done when the record ends). */
    void Remove();

private:
    std::string sharedFolder_, path_, name_;
    UniqueFd shared_, dir_;
};

/* The path under which a program this process runs reaches a file it has opened and
 * checked: "/proc/<pid>/fd/<fd>" (the kernel's own view, never under the system root). */
std::string FdPath(int fd);

}  // namespace vlib

#endif
