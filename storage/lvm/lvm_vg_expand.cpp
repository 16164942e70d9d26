/*
 * Adds a physical volume to an existing group with vgextend.
 */
#include <string>
#include <vector>

#include "lvm_int.hpp"
#include "velm/lvm.h"
#include "vlib/log.h"

int VELMLvmVGExpand(const char *szVGPath, const char *szDevice)
{
    if (!szVGPath || !szDevice) {
        VLOG_ERR("Bad parameters");
        return -1;
    }
    // Order matters: vgextend takes the group first, then the device that joins it.
    std::vector<std::string> args = {velm::LvmDeviceArg(szVGPath), velm::LvmDeviceArg(szDevice)};
    if (velm::LvmRun("/sbin/vgextend", args) != 0) {
        VLOG_ERR("Failed to do '%s'", velm::LvmCommandText("/sbin/vgextend", args).c_str());
        return -1;
    }
    return 0;
}
