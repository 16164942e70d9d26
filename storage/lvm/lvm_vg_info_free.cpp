/*
 * Drops one reference; at a count of 1 or below it frees everything.
 */
#include <stdlib.h>

#include "velm/lvm.h"

void VELMLvmVGInfoFree(LVM_VG_INFO *pVG)
{
    if (!pVG)
        return;
    if (pVG->refCount > 1) {
        pVG->refCount--;
        return;
    }
    VLIBCSzListFree(pVG->pPVList);
    VELMLvmLVInfoListFree(pVG->pLVList);
    free(pVG);
}
