#include <syslog.h>

#include "velm/disk.h"
#include "velm/space.h"
#include "vlib/log.h"

int VELMSpaceDiskListContainerType(const VLIB_SZLIST *pList, SPACE_DISK_CONTAINER *pOut)
{
    if (!pList || !pOut) {
        VLOG(LOG_DEBUG, "Bad parameters");
        return -1;
    }
    int internal = 0, ebox = 0, firstUnit = -1;
    bool twoUnits = false;
    for (int i = 0; i < pList->nItem; ++i) {
        const char *path = VLIBCSzListGet(pList, i);
        DISK_PATH_INFO info;
        if (VELMDiskPathParse(path, &info) != 0) {
            VLOG(LOG_DEBUG, "Bad disk path: %s", path);
            continue;
        }
        if (info.cnrType == DISK_CNR_INTERNAL) {
            ++internal;
        } else if (info.cnrType == DISK_CNR_EBOX) {
            if (ebox++ == 0)
                firstUnit = info.cnrIdx;
            else if (info.cnrIdx != firstUnit)
                twoUnits = true;
        }
    }
    pOut->internalCount = internal;
    pOut->eboxCount = ebox;
    if (ebox && (internal || twoUnits)) {
        pOut->type = SPACE_CONTAINER_CROSS;
    } else if (internal) {
        pOut->type = SPACE_CONTAINER_INTERNAL;
    } else if (ebox) {
        pOut->type = SPACE_CONTAINER_EBOX;
    } else {
        VLOG(LOG_DEBUG, "Impossible!! internal/ebox disk Count are both 0");
        return -1;
    }
    return 0;
}
