/*
 * LVM counts as supported where the configuration says RAID is.
 */
#include "velm/lvm.h"
#include "vlib/velminfo.h"

int VELMLvmIsSupported(void)
{
    return VLIBCConfSupportRaid();
}
