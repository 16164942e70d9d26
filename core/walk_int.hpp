// Pieces of the walk below folders others can write: the components of a relative path,
// the folders on the way, and the one way a refusal is reported.
#ifndef VLIB_WALK_INT_HPP
#define VLIB_WALK_INT_HPP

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

/* Whether the regular file st describes, open on fd and found at leaf in the folder dirFd
 * known by records (KnownByRecords), is this system's own: root's (or this user's), closed to the
 * writes of others, and named by the record its maker left there (MakersLock), whatever
 * other names it has. */
bool Recorded(int dirFd, const std::string &leaf, int fd, const struct stat &st);

/* Whether what st describes, open on fd and found at leaf in the folder dirFd, is this
 * system's own: a regular file of a folder known by records as Recorded, anything else as
 * OursStat. */
bool OursAt(int dirFd, const std::string &leaf, int fd, const struct stat &st);

/* The makers' records of the folder dirFd known by records (".velm.made" in it, root's,
 * 0711, made when missing, anything else there set aside), held under its lock while a
 * maker makes or places a file and records it: Ok() false (logged) when they cannot be. */
class MakersLock {
public:
    explicit MakersLock(int dirFd);
    bool Ok() const { return records_.Ok(); }
    /* Records the file open on fd as the one at leaf. 0, or -1 with errno (logged). */
    int Record(const std::string &leaf, int fd) const;
    /* Makes a new file of mode (without the write bits of others) holding text (synced) at
     * leaf in dirFd, recorded before its name appears; never replaces what stands there. 0,
     * or -1 with errno (EEXIST: something stands at leaf). */
    int Make(int dirFd, const std::string &leaf, mode_t mode, std::string_view text = {}) const;

private:
    UniqueFd records_;
};

}  // namespace vlib::walk

#endif
