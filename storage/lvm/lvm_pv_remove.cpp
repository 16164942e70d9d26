/*
 * Removes the LVM label from a device with pvremove.
 */
#include <string>
#include <vector>

#include "lvm_int.hpp"
#include "velm/lvm.h"
#include "vlib/error.h"
#include "vlib/log.h"

int VELMLvmPVRemove(const char *szDevice)
{
    if (!szDevice) {
        VLOG_ERR("Bad parameters");
        return -1;
    }
    // -ff works even on a volume still in a group, so VELMLvmRemove removes the group first.
    if (velm::LvmRun("/sbin/pvremove", {"-ff", "-y", velm::LvmDeviceArg(szDevice)}) != 0) {
        VLOG_ERR("Failed to pvremove '%s'", szDevice);
        VLIB_ERR(VLIB_ERR_CHILD);
        return -1;
    }
    return 0;
}
