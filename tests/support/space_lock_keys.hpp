// The space locks are semaphore sets keyed by ftok of their lock files, and ftok keeps only 16
// bits of a file's inode: the lock files of two sandboxes can give one key, and two test
// processes would then share, hold and remove one set.
#ifndef VELM_TEST_SPACE_LOCK_KEYS_HPP
#define VELM_TEST_SPACE_LOCK_KEYS_HPP

#include "sandbox.hpp"

namespace velmtest {

/* Makes the sandbox's space lock files (empty, 0600), each made again until its key names no
 * existing set and no other lock file of the sandbox; the set is left to the lock. Returns
 * whether every file got a key of its own. */
bool SpaceLockFilesReserve(const Sandbox &sb);

/* Removes the sets the sandbox's lock files name (the sets outlive their processes). */
void SpaceLockSetsRemove(const Sandbox &sb);

}  // namespace velmtest

#endif
