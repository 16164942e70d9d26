/*
 * Builds the sysfs path from a host number, 3 giving "host3/", and checks it for a unit.
 */
#include <stdio.h>

#include "ebox_int.hpp"

int VELMEBoxHostNumHasUnit(unsigned hostNo)
{
    char hostPath[128];
    snprintf(hostPath, sizeof(hostPath), EBOX_SYSFS_BASE "host%u/", hostNo);
    return VELMEBoxHostHasUnit(hostPath);
}
