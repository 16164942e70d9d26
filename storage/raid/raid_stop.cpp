/*
 * Stops an array by running mdadm -S on it; a non-zero exit, or no run at all, gives
 * VLIB_ERR_CHILD.
 */
#include "raid_int.hpp"
#include "velm/raid.h"
#include "vlib/error.h"
#include "vlib/log.h"

int VELMRaidStop(const char *szPath)
{
    if (!szPath) {
        VLOG_ERR("Bad parameters");
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    if (!velm::RaidMdadm({"-S", szPath}).Ok()) {
        VLOG_ERR("Failed to mdadm stop '%s'", szPath);
        VLIB_ERR(VLIB_ERR_CHILD);
        return -1;
    }
    return 0;
}
