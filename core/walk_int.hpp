// Pieces of the walk below folders others can write: the components of a relative path,
// the folders on the way, and the one way a refusal is reported.
#ifndef VLIB_WALK_INT_HPP
#define VLIB_WALK_INT_HPP

#include <string>
#include <string_view>
#include <vector>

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

}  // namespace vlib::walk

#endif
