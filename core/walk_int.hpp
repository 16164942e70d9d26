// Pieces of the walk below folders others can write: the components of a relative path,
// the folders on the way, and the one way a refusal is reported.
#ifndef VLIB_WALK_INT_HPP
#define VLIB_WALK_INT_HPP

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <string>
#include <string_view>
#include <vector>

#include "vlib/walk.hpp"

namespace vlib::walk {

/* The components of rel without "" and "."; false (errno EINVAL) for "..". */
bool Components(std::string_view rel, std::vector<std::string_view> &parts);

/* Whether a "/" follows the last component of rel (only "" and "." after it). */
bool EndsInSlash(std::string_view rel);

/* Opens the folder reached from dirFd through parts[0, count): a descriptor of its own
 * (a duplicate of dirFd when count is 0), or -1 with errno. */
int WalkFolders(int dirFd, const std::vector<std::string_view> &parts, size_t count, unsigned how);

/* Opens name (one component) in the folder dirFd as the final entry of a walk: -1 with errno
 * as WalkOpenAt gives it. */
int OpenFinal(int dirFd, const std::string &name, int flags, mode_t mode, unsigned how);

/* Six random characters of the name alphabet (letters and digits) for a new name in a
 * folder others can write, which no one can guess and plant beforehand: each drawn from the
 * kernel's random bytes. "" (errno EIO, logged) when the kernel gives none. */
std::string RandomPart();

/* Sets the error record for a failed walk of what (logged unless nothing was there) and
 * returns -1 with errno kept. */
int Failed(std::string_view what, int err);

/* Whether the files of the folder dirFd are known by their makers' records: it is the rooted
 * /tmp, where the system's fixed names lie, and others than root (and this user) may make
 * names in it (it is not a folder of ours, OursStat). */
bool KnownByRecords(int dirFd);

/* Whether leaf, a name right in /tmp, is one that programs other than this system's write
 * there (hot-plug tables, progress and status files, the flags of the high-availability
 * library and of the group installer, the task runner): they leave no record. */
bool OutsideMade(std::string_view leaf);

/* Whether the regular file st describes, open on fd and found at leaf in the folder dirFd
 * known by records (KnownByRecords), is this system's own: root's (or this user's), closed to
 * the writes of others, and named by the record its maker left there (MakersLock), whatever
 * other names it has; at a name other programs write (OutsideMade), also a file of one name
 * no record of this system's names or named while a name is left to it. A record of another
 * file is read again once no maker is between recording and moving its file. 1 it is, 0 it
 * is not, -1 it cannot be told (a record or identity that cannot be read: errno, never EPERM,
 * ELOOP, ENOTDIR or EINVAL, so that no caller takes it for something planted; EAGAIN: the
 * name was replaced as it was looked at, look again). */
int Trust(int dirFd, const std::string &leaf, int fd, const struct stat &st);

/* Whether what st describes, open on fd and found at leaf in the folder dirFd, is this
 * system's own: a regular file of a folder known by records as Trust, anything else as
 * OursStat. 1, 0 or -1 as Trust. */
int OursAt(int dirFd, const std::string &leaf, int fd, const struct stat &st);

/* The kernel's handles of files, by which a file is told from every other and one left
 * without a name is told from one that has names; a test replaces them to stand for a file
 * system that gives no handles. */
struct HandleCalls {
    int (*nameToHandleAt)(int dirFd, const char *szPath, struct file_handle *pHandle, int *pMount, int flags);
    int (*openByHandleAt)(int mountFd, struct file_handle *pHandle, int flags);
};
extern HandleCalls gHandleCalls;

/* The makers' records of the folder dirFd known by records (".velm.made" in it, root's,
 * 0711, made when missing, anything else there set aside), held under its lock while a
 * maker makes or places a file and records it: Ok() false (logged) when they cannot be. A
 * record is a link holding the identity of the file made at its name; every file a record
 * names or named stays known (an entry of ".known" in it) until it has no name left. */
class MakersLock {
public:
    explicit MakersLock(int dirFd);
    ~MakersLock();
    MakersLock(const MakersLock &) = delete;
    MakersLock &operator=(const MakersLock &) = delete;
    bool Ok() const { return records_.Ok(); }
    /* Records the file open on fd as the one at leaf, before it is moved there: the record it
     * replaces is kept for Settle. 0, or -1 with errno (logged). */
    int Record(const std::string &leaf, int fd);
    /* After the move Record was made for: moved, the file the replaced record named is
     * forgotten once it has no name left; not moved, that record is put back and the file
     * recorded forgotten once it has none. */
    void Settle(bool moved);
    /* Keeps the file open on fd known (a file of the system's about to be replaced or
     * removed) until Forget finds it without a name: its identity into id. 0, or -1. */
    int Keep(int fd, std::string &id) const;
    /* Forgets id once its file has no name left (kept where the file system cannot tell). */
    void Forget(const std::string &id) const;
    /* Makes a new file of mode (without the write bits of others) holding text (synced) at
     * leaf in dirFd, recorded before its name appears; never replaces what stands there. 0,
     * or -1 with errno (EEXIST: something stands at leaf). */
    int Make(int dirFd, const std::string &leaf, mode_t mode, std::string_view text = {});

private:
    UniqueFd records_, known_;
    bool held_ = false;
    std::string leaf_, previous_, current_;
};

using RenameCall = int (*)(int fromDir, const char *szFrom, int toDir, const char *szTo, unsigned int flags);

/* Renames the file from over to (renameat2 with flags, through rename; by default rename(2)
 * without flags): right in /tmp while
 * it is known by records the file is recorded at its new name first, under the makers' lock,
 * and the record it replaced settled; below /tmp the file it replaces stays known while a
 * name is left to it. 0, or -1 with errno (nothing moved). */
int RenameKnown(const std::string &from, const std::string &to, unsigned flags = 0,
                RenameCall rename = nullptr);
/* Removes the file at path; in or below /tmp while it is known by records, the file stays
 * known while a name is left to it. 0, or -1 with errno. */
int UnlinkKnown(const std::string &path);

}  // namespace vlib::walk

#endif
