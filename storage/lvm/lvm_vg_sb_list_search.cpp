/*
 * Finds the first group in a list that has the filter's UUID or contains its PV path. The result
 * points into the list, so it lasts only as long as the list does.
 */
#include <string.h>
#include <syslog.h>

#include "velm/lvm.h"
#include "vlib/log.h"

namespace {

bool Matches(const LVM_VG_SB *pVG, const LVM_VG_SB_FILTER *pFilter)
{
    // A null filter field is skipped; with both null nothing matches.
    if (pFilter->szUUID && strcmp(pVG->szUUID, pFilter->szUUID) == 0)
        return true;
    return pFilter->szPVPath && pVG->pPVList &&
           VLIBCSzListFind(pVG->pPVList, pFilter->szPVPath) >= 0;
}

}  // namespace

int VELMLvmVGSBListSearch(LVM_VG_SB_LIST *pList, const LVM_VG_SB_FILTER *pFilter,
                          LVM_VG_SB **ppFound)
{
    if (!pFilter || !ppFound) {
        VLOG(LOG_DEBUG, "Bad parameters");
        return -1;
    }
    *ppFound = nullptr;
    for (LVM_VG_SB_LIST *p = pList; p; p = p->pNext) {
        if (p->pVG && Matches(p->pVG, pFilter)) {
            *ppFound = p->pVG;
            return 1;
        }
    }
    return 0;
}
