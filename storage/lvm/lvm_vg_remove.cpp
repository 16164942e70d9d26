/*
 * Removes a volume group with vgremove, then deletes its folder under /dev.
 */
#include <string>

#include "lvm_int.hpp"
#include "storage_int.hpp"
#include "velm/lvm.h"
#include "vlib/error.h"
#include "vlib/log.h"
#include "vlib/root.h"

int VELMLvmVGRemove(const char *szVGPath)
{
    // Only a group's own folder is ever removed: "/dev/vg1/.." would reach /dev.
    if (!szVGPath || !velm::LvmIsGroupPath(szVGPath)) {
        VLOG_ERR("Bad parameters");
        return -1;
    }
    // -f also removes the group's logical volumes without asking. The folder goes only afterwards,
    // so a group that stays keeps its device nodes.
    if (velm::LvmRun("/sbin/vgremove", {"-f", velm::LvmDeviceArg(szVGPath)}) != 0) {
        VLOG_ERR("Failed to vgremove '%s'", szVGPath);
        VLIB_ERR(VLIB_ERR_CHILD);
        return -1;
    }
    if (velm::RemoveTree(vlib::HostPath(szVGPath)) != 0) {
        VLOG_ERR("Failed to rm -rf '%s'", szVGPath);
        VLIB_ERR(VLIB_ERR_CHILD);
        return -1;
    }
    return 0;
}
