/*
 * Frees host records with their disk lists and chained chip handles. The first handle lies inside
 * the record, so chain freeing starts at its pNext.
 */
#include <stdlib.h>

#include "ebox_int.hpp"

void VELMEBoxHostInfoListFree(EBOX_HOST_INFO *pList)
{
    while (pList) {
        EBOX_HOST_INFO *next = pList->pNext;
        VLIBCSzListFree(pList->pDeviceList);
        VELMEBoxHandleChainFree(pList->handle.pNext);
        free(pList);
        pList = next;
    }
}
