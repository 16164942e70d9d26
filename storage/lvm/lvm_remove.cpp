#include "velm/lvm.h"
#include "vlib/log.h"

int VELMLvmRemove(const char *szVGPath, const VLIB_SZLIST *pPVList)
{
    if (!szVGPath) {
        VLOG_ERR("Bad parameters");
        return -1;
    }
    if (VELMLvmVGRemove(szVGPath) != 0)
        VLOG_ERR("failed to remove VG %s", szVGPath);
    for (int i = 0; pPVList && i < pPVList->nItem; ++i)
        VELMLvmPVRemove(VLIBCSzListGet(pPVList, i));
    VELMLvmRemoveDev(szVGPath);
    return 0;
}
