#include <string>
#include <vector>

#include "lvm_int.hpp"
#include "velm/lvm.h"
#include "vlib/log.h"

int VELMLvmPVScan(void)
{
    int status = velm::LvmRun("/sbin/lvm", {"pvscan"});
    if (status != 0) {
        VLOG_ERR("Failed to '%s', errno=[%d]", "/sbin/lvm pvscan", status);
        return -1;
    }
    return 0;
}
