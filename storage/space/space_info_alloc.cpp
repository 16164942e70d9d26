/*
 * Allocates a space record with all bytes zero, so its list link starts null; returns null when
 * memory runs out.
 */
#include <stdlib.h>
#include <syslog.h>

#include "velm/space.h"
#include "vlib/log.h"

SPACE_INFO *VELMSpaceInfoAlloc(void)
{
    SPACE_INFO *pSpace = (SPACE_INFO *)calloc(1, sizeof(*pSpace));
    if (!pSpace)
        VLOG(LOG_DEBUG, "Failed to alloc space, errno = %m");
    return pSpace;
}
