/*
 * Maps the statfs type of a path to a file-system code. With useCurrentDir set, a null or missing
 * path falls back to the working directory; other statfs failures return -1 at once.
 */
#include <errno.h>
#include <stdint.h>
#include <sys/vfs.h>
#include <unistd.h>

#include "fs_int.hpp"
#include "platform/blockdev.h"
#include "storage_int.hpp"
#include "velm/fs.h"
#include "vlib/log.h"

int VELMGetFSType(const char *szPath, int useCurrentDir)
{
    struct statfs st;
    bool ok = szPath && PLATStatfs(velm::HostPath(szPath).c_str(), &st) == 0;
    if (!ok) {
        bool missing = !szPath || errno == ENOENT;
        if (!useCurrentDir || !missing)
            return -1;
        char cwd[4097];
        if (!getcwd(cwd, sizeof(cwd)) || PLATStatfs(cwd, &st) != 0) {
            // Logging may change errno, so the cause is kept for the caller.
            int saved = errno;
            VLIBCLog(LOG_ERR, "%s(%d) statfs failed", "VELMGetFSType", __LINE__);
            errno = saved;
            return -1;
        }
    }
    // Without the 32-bit step, a signed f_type with its top bit set could be sign-extended and
    // match no magic.
    return velm::FSTypeCodeByMagic((unsigned long)(uint32_t)st.f_type);
}
