/*
 * Removes one logical volume by running lvremove on its device path.
 */
#include <string>
#include <vector>

#include "lvm_int.hpp"
#include "velm/lvm.h"
#include "vlib/error.h"
#include "vlib/log.h"

int VELMLvmLVRemove(const char *szVGPath, const char *szLVName)
{
    if (!szVGPath || !szLVName) {
        VLOG_ERR("Bad parameters");
        return -1;
    }
    // For example, "/dev/vg1" and "volume_1" give "/dev/vg1/volume_1"; -f then skips lvremove's
    // confirmation prompt.
    std::string lv = std::string(szVGPath) + "/" + szLVName;
    if (velm::LvmRun("/sbin/lvremove", {"-f", velm::LvmDeviceArg(lv)}) != 0) {
        VLOG_ERR("Failed to lvremove %s/%s", szVGPath, szLVName);
        VLIB_ERR(VLIB_ERR_CHILD);
        return -1;
    }
    return 0;
}
