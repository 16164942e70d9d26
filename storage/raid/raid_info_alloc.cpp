/*
 * Allocates a zeroed array record, so its disk list starts empty and VELMRaidInfoFree can take it
 * half filled.
 */
#include <stdlib.h>

#include "velm/raid.h"
#include "vlib/error.h"
#include "vlib/log.h"

RAID_INFO *VELMRaidInfoAlloc(void)
{
    RAID_INFO *p = (RAID_INFO *)calloc(1, sizeof(RAID_INFO));
    if (!p) {
        VLOG(LOG_DEBUG, "Failed to alloc node name, errno=%m");
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
    }
    return p;
}
