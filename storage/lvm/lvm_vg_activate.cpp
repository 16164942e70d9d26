/*
 * Activates the group's volumes; -ay is LVM's "activate: yes".
 */
#include "lvm_int.hpp"
#include "velm/lvm.h"

int VELMLvmVGActivate(const char *szVGPath)
{
    return velm::LvmVGChange("-ay", szVGPath);
}
