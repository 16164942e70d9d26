/*
 * Flushes the whole file system holding a directory, through a descriptor opened on that directory
 * for the syncfs call.
 */
#include <fcntl.h>
#include <unistd.h>

#include "vlib/error.h"
#include "vlib/log.h"
#include "vlib/syncfs.hpp"
#include "vlib/walk.hpp"

namespace vlib {

bool SyncFileSystem(const std::string &hostPath)
{
    // A path that ends in a symbolic link or names no directory fails here.
    UniqueFd fd(open(hostPath.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd.Ok()) {
        VLIB_ERR(VLIB_ERR_OPEN);
        return false;
    }
    if (syncfs(fd.Get()) != 0) {
        VLOG_ERR("cannot make %s durable, errno=%m", hostPath.c_str());
        VLIB_ERR(VLIB_ERR_IO);
        return false;
    }
    return true;
}

}  // namespace vlib
