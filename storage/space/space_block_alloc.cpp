/*
 * Allocates a zeroed block with an empty UUID list; VELMSpaceBlockFree releases both. If the list
 * cannot be had, the block is freed again.
 */
#include <stdlib.h>

#include "velm/space.h"
#include "vlib/log.h"

VELM_BLOCK *VELMSpaceBlockAlloc(void)
{
    VELM_BLOCK *pBlock = (VELM_BLOCK *)calloc(1, sizeof(*pBlock));
    if (pBlock)
        pBlock->pRaidUUIDs = VLIBCSzListAlloc(128);
    if (!pBlock || !pBlock->pRaidUUIDs) {
        VLOG_ERR("failed to alloc VELM_BLOCK, errno=%m");
        free(pBlock);
        return nullptr;
    }
    pBlock->cacheState = VELM_BLOCK_CACHE_NONE;
    return pBlock;
}
