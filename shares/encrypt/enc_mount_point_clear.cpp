// Step of the lock: the unmounted mount point removed, or moved aside to the volume root
// when files were written into it while it was not mounted.
#include <errno.h>
#include <stdlib.h>
#include <unistd.h>

#include "enc_int.hpp"
#include "velm/eventlog.h"
#include "velm/volume.h"
#include "vlib/log.h"
#include "vlib/root.h"

namespace velm::enc {

bool MountPointClear(const VELMSHARE &share)
{
    const std::string path = vlib::HostPath(share.szPath);
    if (FolderRmdir(path) == 0 || errno == ENOENT)
        return true;
    VLOG_ERR("failed to clean target path %s [%m]", share.szPath);
    VOLUME_PATH_INFO vol;
    if (VELMVolumePathParse(share.szPath, &vol) != 0) {
        VLOG_ERR("failed to get volId from %s", share.szPath);
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return false;
    }
    /* A fresh empty folder of a unique name, which the rename then replaces. */
    std::string aside = vlib::HostPath(vol.szVolPath) + "/" + share.szName + "_XXXXXX";
    if (!mkdtemp(aside.data())) {
        VLOG_ERR("failed to move duplicated share[%s] to new name[%s]", share.szName, aside.c_str());
        VLIB_ERR(VLIB_ERR_RENAME);
        return false;
    }
    VLOG_ERR("rename %s to %s", share.szPath, vlib::SysPath(aside).c_str());
    if (PathRename(path, aside) != 0) {
        VLOG_ERR("failed to move duplicated share[%s] to new name[%s]", share.szName,
                 vlib::SysPath(aside).c_str());
        rmdir(aside.c_str());
        VLIB_ERR(VLIB_ERR_RENAME);
        return false;
    }
    ErrKeep keep;
    VELMLogSet1(3, 1, 0x11100A04, share.szName, nullptr, nullptr, nullptr);
    RunTool({kZebNotify, "@administrators", "syschecker:title", "syschecker:service_link_invalid",
             share.szName},
            ToolIo());
    return true;
}

}  // namespace velm::enc
