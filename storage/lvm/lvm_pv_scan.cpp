/*
 * Runs "lvm pvscan" and turns a nonzero result into -1, logging the raw status.
 */
#include <string>
#include <vector>

#include "storage_int.hpp"
#include "velm/lvm.h"
#include "vlib/log.h"
#include "vlib/root.h"

int VELMLvmPVScan(void)
{
    int raw = -1;
    if (velm::RunStatus({vlib::rooted("/sbin/lvm"), "pvscan"}, -1, &raw) != 0) {
        VLOG_ERR("Failed to '%s', errno=[%d]", "/sbin/lvm pvscan", raw);
        return -1;
    }
    return 0;
}
