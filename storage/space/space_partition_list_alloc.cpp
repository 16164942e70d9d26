/*
 * Returns a zeroed partition entry with its own empty disk list, or null; if the list cannot be
 * had, the entry is freed again.
 */
#include <errno.h>
#include <stdlib.h>

#include "velm/space_ops.h"
#include "vlib/error.h"
#include "vlib/log.h"

SPACE_PARTITION *VELMSpacePartitionListAlloc(void)
{
    SPACE_PARTITION *pPart = (SPACE_PARTITION *)calloc(1, sizeof(*pPart));
    if (!pPart || !(pPart->pDisks = VLIBCSzListAlloc(128))) {
        VLOG_ERR("Failed to alloc space partition, errno=%m");
        free(pPart);
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return nullptr;
    }
    return pPart;
}
