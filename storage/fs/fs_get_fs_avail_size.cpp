/*
 * Multiplies the blocks open to unprivileged users by the block size. A result of 0 stands for a
 * failure as well as for a full file system.
 */
#include <sys/vfs.h>

#include "platform/blockdev.h"
#include "storage_int.hpp"
#include "velm/fs.h"
#include "vlib/log.h"

uint64_t VELMFSGetFSAvailSize(const char *szPath)
{
    if (!szPath) {
        VLIBCLog(LOG_ERR, "%s(%d)bad parameter", VLIB_SRC_FILE, __LINE__);
        return 0;
    }
    struct statfs st;
    if (PLATStatfs(velm::HostPath(szPath).c_str(), &st) != 0)
        return 0;
    return (uint64_t)st.f_bavail * (uint64_t)st.f_bsize;
}
