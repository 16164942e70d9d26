#include "lvm_int.hpp"
#include "velm/lvm.h"
#include "vlib/error.h"
#include "vlib/log.h"

// The group, then its physical volumes, then what it left under /dev: each step only once
// the one before it worked, so a group still there keeps its volumes and devices.
int VELMLvmRemove(const char *szVGPath, const VLIB_SZLIST *pPVList)
{
    if (!szVGPath) {
        VLOG_ERR("Bad parameters");
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    if (VELMLvmVGRemove(szVGPath) != 0) {
        VLOG_ERR("failed to remove VG %s", szVGPath);
        return -1;
    }
    for (int i = 0; pPVList && i < pPVList->nItem; ++i) {
        if (VELMLvmPVRemove(VLIBCSzListGet(pPVList, i)) != 0) {
            VLOG_ERR("failed to remove PV %s of VG %s", VLIBCSzListGet(pPVList, i), szVGPath);
            return -1;
        }
    }
    if (!velm::LvmRemoveDevices(szVGPath)) {
        VLOG_ERR("failed to remove the devices of VG %s", szVGPath);
        return -1;
    }
    return 0;
}
