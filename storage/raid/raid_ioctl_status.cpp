/*
 * Asks the md layer for an array's state number and translates it to a RAID_STATUS value, writing
 * the result only on success.
 */
#include "platform/md.h"
#include "raid_int.hpp"
#include "velm/raid.h"
#include "velm/storage_err.h"
#include "vlib/error.h"
#include "vlib/log.h"

int VELMRaidIoctlStatus(int fd, int *pStatus)
{
    static const int kStatus[] = {RAID_STATUS_NORMAL, RAID_STATUS_DEGRADED, RAID_STATUS_CRASHED};
    if (!pStatus) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    int32_t value = 0;
    if (velm::RaidMdRequest(fd, PLAT_MD_STATUS, &value, "raid status") != 0)
        return -1;
    // The value indexes kStatus, so anything outside 0 to 2 must stop here.
    if (value < 0 || value > 2) {
        VLOG(LOG_DEBUG, "unknown raid status, status=%d", (int)value);
        VLIB_ERR(VELM_ERR_MD_REQUEST);
        return -1;
    }
    *pStatus = kStatus[value];
    return 0;
}
