/*
 * Allocates a group record and its PV list, or returns null and keeps neither.
 */
#include <stdlib.h>

#include "velm/lvm.h"
#include "vlib/log.h"

LVM_VG_INFO *VELMLvmVGInfoAlloc(void)
{
    // Zeroing leaves refCount 0, which VELMLvmVGInfoFree treats as one owner.
    LVM_VG_INFO *pVG = (LVM_VG_INFO *)calloc(1, sizeof(*pVG));
    if (!pVG) {
        VLOG_ERR("failed to alloc VG info, errno=%m");
        return nullptr;
    }
    pVG->pPVList = VLIBCSzListAlloc(128);
    if (!pVG->pPVList) {
        VLOG_ERR("failed to alloc PV list, errno=%m");
        free(pVG);
        return nullptr;
    }
    return pVG;
}
