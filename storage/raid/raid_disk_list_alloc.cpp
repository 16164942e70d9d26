/*
 * Allocates one zeroed disk record, so its next pointer is null and it already forms a one-item
 * list.
 */
#include <stdlib.h>

#include "velm/raid.h"
#include "vlib/error.h"
#include "vlib/log.h"

RAID_DISK *VELMRaidDiskListAlloc(void)
{
    RAID_DISK *p = (RAID_DISK *)calloc(1, sizeof(RAID_DISK));
    if (!p) {
        VLOG(LOG_DEBUG, "Failed to alloc disk list, errno = %m");
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
    }
    return p;
}
