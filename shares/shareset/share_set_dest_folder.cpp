/*
 * Makes the folder a share will use, either keeping a folder already there or replacing whatever
 * stands at the path with an empty one.
 */
#include <errno.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "shareset_int.hpp"
#include "vlib/log.h"
#include "vlib/root.h"

using namespace velm::shareset;

int VELMShareSetDestFolder(const char *szPath, int keepExisting, int mode)
{
    if (!szPath || !*szPath) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    if (!PathIsCanonical(szPath, false))
        return -1;
    std::string path = vlib::SysPath(szPath);
    std::string host = vlib::HostPath(path);
    struct stat st;
    // lstat does not follow a link, so a link to a folder is not taken for a folder to keep: it is
    // removed and a real folder made.
    if (lstat(host.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode) && keepExisting)
            return 0;
        // A recursive delete would go on into a file system mounted here or deeper down and empty
        // it.
        if (S_ISDIR(st.st_mode) && HasMountAtOrBelow(path.c_str())) {
            VLOG_ERR("Failed to rmdir : %s", path.c_str());
            VLIB_ERR(VLIB_ERR_BAD_PARAM);
            return -1;
        }
        if (RmAt("-Rf", host) != 0) {
            VLOG_ERR("Failed to rmdir : %s", path.c_str());
            VLIB_ERR(VELM_ERR_SHARE_CLEAN);
            return -1;
        }
    }
    if (FolderMake(host, (mode_t)mode) != 0) {
        // Saved first, since logging may change errno and the error code below depends on it.
        int err = errno;
        VLOG_ERR("Failed to mkdir : %s , reason=%s", path.c_str(), strerror(err));
        VLIB_ERR(err == ENOSPC ? VLIB_ERR_NO_SPACE : VELM_ERR_SHARE_MKDIR);
        return -1;
    }
    FolderChmod(host, (mode_t)mode);
    return 0;
}
