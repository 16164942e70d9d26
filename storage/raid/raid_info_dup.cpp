/*
 * Copies an array record together with its disk list, so that both can be freed separately.
 * Members are pushed at the head, so the copy lists them in reverse order.
 */
#include <string.h>

#include "velm/raid.h"
#include "vlib/error.h"
#include "vlib/log.h"

RAID_INFO *VELMRaidInfoDup(const RAID_INFO *pInfo)
{
    if (!pInfo) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return nullptr;
    }
    RAID_INFO *copy = VELMRaidInfoAlloc();
    if (!copy) {
        VLOG(LOG_DEBUG, "failed to alloc, errno=%m");
        return nullptr;
    }
    *copy = *pInfo;
    // The assignment also copied the source's list pointer. Were it kept, freeing the copy would
    // free the source's disks.
    copy->pDisks = nullptr;
    for (const RAID_DISK *d = pInfo->pDisks; d; d = d->pNext) {
        RAID_DISK *member = VELMRaidDiskListAlloc();
        if (!member) {
            VLOG(LOG_DEBUG, "failed to alloc, errno=%m");
            return VELMRaidInfoFree(copy);
        }
        *member = *d;
        member->pNext = nullptr;
        VELMRaidDiskListPush(&copy->pDisks, member);
    }
    return copy;
}
