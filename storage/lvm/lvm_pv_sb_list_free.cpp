/*
 * Frees each node together with the record it owns.
 */
#include <stdlib.h>

#include "velm/lvm.h"

void VELMLvmPVSBListFree(LVM_PV_SB_LIST *pList)
{
    while (pList) {
        LVM_PV_SB_LIST *pNext = pList->pNext;
        free(pList->pPV);
        free(pList);
        pList = pNext;
    }
}
