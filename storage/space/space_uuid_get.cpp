/*
 * Returns an identifying string for a space, chosen by its type and by what it stands on: the
 * device path, or the UUID of a logical volume, an array or a volume group. The result is a heap
 * copy that the caller frees; null means a failure or that the record needed is absent.
 */
#include <string.h>

#include "velm/lvm.h"
#include "velm/raid.h"
#include "velm/space.h"
#include "vlib/error.h"
#include "vlib/log.h"

namespace {

char *LVUUID(const char *szPath)
{
    char uuid[256] = "";
    if (VELMLvmLVUUIDGet(szPath, uuid, sizeof(uuid)) != 0)
        return nullptr;
    return strdup(uuid);
}

}  // namespace

char *VELMSpaceUuidGet(const SPACE_INFO *pSpace)
{
    if (!pSpace) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return nullptr;
    }
    switch (pSpace->spaceType) {
    case SPACE_TYPE_VOLUME:
    case SPACE_TYPE_ISCSI:
    case SPACE_TYPE_SSD_CACHE:
    case SPACE_TYPE_UNUSED:
        if (pSpace->devType == SPACE_DEV_DISK)
            return strdup(pSpace->szPath);
        if (pSpace->devType == SPACE_DEV_VG_PART5 || strcmp(pSpace->szPath, pSpace->szPoolPath) != 0)
            return LVUUID(pSpace->szPath);
        // What remains is a space lying directly on its array; the first array in the list stands
        // for it.
        if (!pSpace->pRaidList || !pSpace->pRaidList->pInfo)
            return nullptr;
        return strdup(pSpace->pRaidList->pInfo->szUUID);
    case SPACE_TYPE_POOL:
        return pSpace->pVG ? strdup(pSpace->pVG->szUUID) : nullptr;
    default:
        VLOG_ERR("Unknown space type: [%s]/[%d]", pSpace->szPath, pSpace->spaceType);
        return nullptr;
    }
}
