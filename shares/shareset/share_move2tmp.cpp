#include <errno.h>
#include <string.h>
#include <sys/stat.h>

#include "platform/clock.h"
#include "shareset_int.hpp"
#include "velm/ea.h"
#include "velm/volume.h"
#include "vlib/log.h"
#include "vlib/root.h"

using namespace velm::shareset;

int VELMShareMove2Tmp(const char *szPath, char *szBuf, int cbBuf)
{
    if (!szPath || !szBuf || cbBuf <= 0) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    std::string path = vlib::SysPath(szPath);
    VOLUME_PATH_INFO info = {};
    if (VELMVolumePathParse(path.c_str(), &info) != 0) {
        VLIB_ERR(VELM_ERR_NO_COMPONENT);
        return -1;
    }
    std::string root;
    if (!PathIsCanonical(path.c_str(), false, &root))
        return -1;
    if (HasMountAtOrBelow(path.c_str())) {
        VLOG_ERR("A file system is mounted inside %s", path.c_str());
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    std::string tmpDir = root + "/@tmp";
    if (!IsFolder(vlib::HostPath(tmpDir)) && mkdir(vlib::HostPath(tmpDir).c_str(), 0777) != 0) {
        int err = errno;
        VLOG_ERR("Failed to mkdir [%s], errno=%d/%m", tmpDir.c_str(), err);
        VLIB_ERR(err == ENOSPC ? VLIB_ERR_NO_SPACE : err == EROFS ? VLIB_ERR_READONLY_FS : VELM_ERR_SHARE_MKDIR);
        return -1;
    }
    chmod(vlib::HostPath(tmpDir).c_str(), 0777);
    std::string aside = tmpDir + path.substr(root.size()) + "." + std::to_string((long)PLATTimeNow());
    if (!CopyFits(szBuf, (size_t)cbBuf, aside))
        return -1;
    std::string from = vlib::HostPath(path), to = vlib::HostPath(aside);
    if (rename(from.c_str(), to.c_str()) != 0) {
        VLIB_ERR(errno == EROFS ? VLIB_ERR_READONLY_FS : VELM_ERR_SHARE_MOVE);
        szBuf[0] = '\0';
        return -1;
    }
    if (VELMEACopy(from.c_str(), to.c_str(), 1, 0, -1, -1, 0, 1) != 0)
        VLOG_ERR("Fail to move the EA of %s to %s.[0x%04X %s:%d]", path.c_str(), aside.c_str(), VLIBCErrGet(),
                 VLIBCErrFileGet(), VLIBCErrLineGet());
    return 0;
}
