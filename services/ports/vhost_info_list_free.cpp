/*
 * Frees a whole list, saving each link before its node goes.
 */
#include "velm/portconflict.h"

void VELMVHostInfoListFree(VELM_VHOST_INFO *pList)
{
    while (pList) {
        VELM_VHOST_INFO *pNext = pList->pNext;
        VELMVHostInfoFree(pList);
        pList = pNext;
    }
}
