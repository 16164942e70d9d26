/*
 * Allocates a group record with an empty PV list, or returns null and keeps neither.
 */
#include <stdlib.h>

#include "velm/lvm.h"
#include "vlib/log.h"

LVM_VG_SB *VELMLvmVGSBAlloc(void)
{
    // Zeroing makes pLVList a valid empty list.
    LVM_VG_SB *pVG = (LVM_VG_SB *)calloc(1, sizeof(*pVG));
    if (!pVG) {
        VLOG_ERR("Failed to allocate LVM_VG_SB , errno=%m");
        return nullptr;
    }
    pVG->pPVList = VLIBCSzListAlloc(256);
    if (!pVG->pPVList) {
        VLOG_ERR("Failed to allocate list, errno=0x%X", VLIBCErrGet());
        free(pVG);
        return nullptr;
    }
    return pVG;
}
