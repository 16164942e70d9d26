/*
 * Removes a share's folder and its attribute companions after checking that the path is canonical
 * and free of mounts. The result is 1 both when the folder was removed and when there was nothing
 * to do.
 */
#include <string.h>

#include "shareset_int.hpp"
#include "velm/ea.h"
#include "vlib/log.h"
#include "vlib/root.h"

using namespace velm::shareset;

int SHAREIRemoveDir(const char *szPath, int type)
{
    if (!szPath || type < 0) {
        VLOG_ERR("Bad arguments; type = [%d], szPath = [%s]\n", type, szPath ? szPath : "(null)");
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    std::string path = vlib::SysPath(szPath);
    // Only the first seven characters are compared here; PathIsCanonical then does the strict
    // check.
    if ((type & VELM_SHARE_RMDIR_KEEP) || path.compare(0, 7, "/volume") != 0)
        return 1;
    if (!PathIsCanonical(path.c_str(), false))
        return -1;
    std::string host = vlib::HostPath(path);
    if (!IsFolder(host))
        return 1;
    // A recursive rm would descend into a mounted file system and delete its files too.
    if (HasMountAtOrBelow(path.c_str())) {
        VLOG_ERR("Failed to remove %s: a file system is mounted inside", path.c_str());
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    if (RmAt("-Rf", host) != 0) {
        VLOG_ERR("Failed to remove %s", path.c_str());
        VLIB_ERR(VLIB_ERR_WRITE);
        return -1;
    }
    VELMEARemove(host.c_str(), -1, nullptr);
    return 1;
}
