/*
 * Frees the UUID list before the block that points to it.
 */
#include <stdlib.h>

#include "velm/space.h"

void VELMSpaceBlockFree(VELM_BLOCK *pBlock)
{
    if (!pBlock)
        return;
    VLIBCSzListFree(pBlock->pRaidUUIDs);
    free(pBlock);
}
