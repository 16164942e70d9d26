/*
 * Releases the information of both system arrays and resets their pointers to what
 * VELMRaidInfoFree returns.
 */
#include "velm/raid.h"

void VELMRaidSystemFree(RAID_SYSTEM_INFO *pSys)
{
    if (!pSys)
        return;
    pSys->pRoot = VELMRaidInfoFree(pSys->pRoot);
    pSys->pSwap = VELMRaidInfoFree(pSys->pSwap);
}
