/*
 * Frees a group record with both lists it owns.
 */
#include <stdlib.h>

#include "velm/lvm.h"

void VELMLvmVGSBFree(LVM_VG_SB *pVG)
{
    if (!pVG)
        return;
    VLIBCSzListFree(pVG->pPVList);
    VELMLvmLVInfoListFree(pVG->pLVList);
    free(pVG);
}
