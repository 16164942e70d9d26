// A tmpfs of an exact size, for free-space checks that meet exact boundaries.
#ifndef VELM_TEST_SIZED_MOUNT_HPP
#define VELM_TEST_SIZED_MOUNT_HPP

#include <string>

namespace velmtest {

/* Mounts a tmpfs of exactly kb kilobytes on the host folder, inside a mount namespace of
 * the test process alone (made on first use; it needs the right to create one). True when
 * mounted with that size; *pMounted tells whether it was mounted at all (the caller
 * unmounts it then). */
bool MountSizedTmpfs(const std::string &hostPath, unsigned long kb, bool *pMounted = nullptr);

/* Unmounts such a tmpfs (when mounted) and leaves the folder under it. A machine-wide folder
 * such as /volume1 is never removed: test programs of other checkouts mount their own tmpfs on
 * it in their namespaces, and the kernel detaches every mount on a folder that any namespace
 * removes, so a removal here would empty their volume in the middle of their cases. */
void ReleaseSizedTmpfs(const std::string &hostPath, bool mounted);

}  // namespace velmtest

#endif
