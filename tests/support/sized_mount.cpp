/*
 * Mounts and detaches tmpfs volumes of a requested size in a mount namespace private to this
 * process.
 */
#include "sized_mount.hpp"

#include <sched.h>
#include <sys/mount.h>
#include <sys/vfs.h>

namespace velmtest {

bool MountSizedTmpfs(const std::string &hostPath, unsigned long kb, bool *pMounted)
{
    if (pMounted)
        *pMounted = false;
    static bool privateNamespace = false;
    if (!privateNamespace) {
        // Without MS_PRIVATE over the whole tree, later mounts could propagate back to the
        // original namespace.
        if (unshare(CLONE_NEWNS) != 0 ||
            mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return false;
        privateNamespace = true;
    }
    std::string opts = "size=" + std::to_string(kb) + "k";
    if (mount("tmpfs", hostPath.c_str(), "tmpfs", 0, opts.c_str()) != 0)
        return false;
    if (pMounted)
        *pMounted = true;
    // The kernel rounds the size up to whole pages: with 4 KiB pages, kb = 5 fails here though
    // mounted.
    struct statfs st;
    return statfs(hostPath.c_str(), &st) == 0 &&
           static_cast<unsigned long long>(st.f_bavail) * st.f_bsize == kb * 1024ull;
}

void ReleaseSizedTmpfs(const std::string &hostPath, bool mounted)
{
    if (mounted)
        umount2(hostPath.c_str(), MNT_DETACH);
}

}  // namespace velmtest
