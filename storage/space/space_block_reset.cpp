/*
 * Returns a block to its empty state but keeps its UUID list allocated, by saving the pointer
 * across the memset.
 */
#include <string.h>

#include "velm/space.h"

void VELMSpaceBlockReset(VELM_BLOCK *pBlock)
{
    if (!pBlock)
        return;
    PVLIB_SZLIST pUUIDs = pBlock->pRaidUUIDs;
    memset(pBlock, 0, sizeof(*pBlock));
    pBlock->version = VELM_BLOCK_VERSION;
    pBlock->cacheState = VELM_BLOCK_CACHE_NONE;
    pBlock->pRaidUUIDs = pUUIDs;
    if (pUUIDs)
        VLIBCSzListReset(pUUIDs);
}
