/*
 * Frees each node with its group record, saving the link first.
 */
#include <stdlib.h>

#include "velm/lvm.h"

void VELMLvmVGSBListFree(LVM_VG_SB_LIST *pList)
{
    while (pList) {
        LVM_VG_SB_LIST *pNext = pList->pNext;
        VELMLvmVGSBFree(pList->pVG);
        free(pList);
        pList = pNext;
    }
}
