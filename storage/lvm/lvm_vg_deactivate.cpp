/*
 * Deactivates the group's volumes; -an is LVM's "activate: no".
 */
#include "lvm_int.hpp"
#include "velm/lvm.h"

int VELMLvmVGDeactivate(const char *szVGPath)
{
    return velm::LvmVGChange("-an", szVGPath);
}
