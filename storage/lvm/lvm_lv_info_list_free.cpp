/*
 * Reads each link before freeing its node; null is an empty list.
 */
#include <stdlib.h>

#include "velm/lvm.h"

void VELMLvmLVInfoListFree(LVM_LV_INFO *pList)
{
    while (pList) {
        LVM_LV_INFO *pNext = pList->pNext;
        free(pList);
        pList = pNext;
    }
}
