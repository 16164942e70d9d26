/*
 * Turns a device into an LVM physical volume with pvcreate.
 */
#include <string>
#include <vector>

#include "lvm_int.hpp"
#include "velm/lvm.h"
#include "vlib/log.h"

int VELMLvmPVCreate(const char *szDevice)
{
    if (!szDevice) {
        VLOG_ERR("Bad parameters");
        return -1;
    }
    // -ff goes ahead even if the device belongs to a group, and -y answers the prompts.
    std::vector<std::string> args = {"-ff", "-y", "--metadatasize", "512K",
                                     velm::LvmDeviceArg(szDevice)};
    if (velm::LvmRun("/sbin/pvcreate", args) != 0) {
        VLOG_ERR("Failed to '%s'", velm::LvmCommandText("/sbin/pvcreate", args).c_str());
        return -1;
    }
    return 0;
}
