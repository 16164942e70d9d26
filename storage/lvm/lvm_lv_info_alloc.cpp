/*
 * Gives one zero-filled record from calloc, or null when memory runs out.
 */
#include <stdlib.h>

#include "velm/lvm.h"

LVM_LV_INFO *VELMLvmLVInfoAlloc(void)
{
    return (LVM_LV_INFO *)calloc(1, sizeof(LVM_LV_INFO));
}
