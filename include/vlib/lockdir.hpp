// The folder of the named lock files, /tmp/lock/, as the lock functions and the lock
// files of their own (the crontab's, the scheduler's) reach it.
#ifndef VLIB_LOCKDIR_HPP
#define VLIB_LOCKDIR_HPP

#include <sys/types.h>

namespace vlib {

/* The mode of a lock file in it: only the superuser may open one, so no other user can
 * take its lock and hold the system's writers off. */
constexpr mode_t kLockFileMode = 0600;

/* /tmp/lock as a folder of the superuser closed to others: missing, it is made 0700 and
 * then given 0755; anything else standing there (a link, a file, another user's folder, a
 * folder others can write) is set aside first (logged). Its descriptor, or -1 (logged). */
int LockDirOpen();

}  // namespace vlib

#endif
