/*
 * Writes "0" to the writebio file of the RAID 5 and RAID 6 arrays under a share's volume. The
 * volume path taken from the share path filters the space list, and the arrays of each space found
 * are then walked. Where USB volumes are supported it returns 0 and touches nothing.
 */
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include "shareset_int.hpp"
#include "velm/raid.h"
#include "velm/space.h"
#include "vlib/log.h"
#include "vlib/root.h"
#include "vlib/velminfo.h"

namespace {

/* Writes "0" to the array's writebio file. */
bool WriteBioOff(int mdNum)
{
    char szFile[64];
    snprintf(szFile, sizeof(szFile), "/sys/block/md%d/md/writebio", mdNum);
    // Without O_CREAT a missing file makes the open fail instead of being created.
    int fd = open(vlib::rooted(szFile).c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    bool ok = fd >= 0 && write(fd, "0", 1) == 1;
    // An error reported only at close still counts as a failed write.
    if (fd >= 0 && close(fd) != 0)
        ok = false;
    if (!ok) {
        VLOG_ERR("Failed to modify [%s]", szFile);
        VLIB_ERR(VLIB_ERR_WRITE);
    }
    return ok;
}

}  // namespace

int ShareWriteBioCheckAndSet(const char *szPath)
{
    if (VLIBCConfSupportCheck("support_usb_volume"))
        return 0;
    char szVol[64];
    if (VELMShareVolPathGet(szPath, szVol, sizeof(szVol)) != 0) {
        VLOG_ERR("can't get volume path of share:[%s] ", szPath ? szPath : "(null)");
        return -1;
    }
    SPACE_FILTER filter = {};
    filter.szReference = szVol;
    SPACE_INFO *pList = nullptr;
    if (VELMSpaceInfoEnum(&filter, &pList) < 0) {
        VLOG_ERR("Failed to get space info of path[%s]", szPath);
        return -1;
    }
    int rc = 0;
    // Both loops test rc, so the first failed write ends them and the list is still freed below.
    for (SPACE_INFO *p = pList; p && rc == 0; p = p->pNext)
        for (RAID_LIST *r = p->pRaidList; r && rc == 0; r = r->pNext)
            if (r->pInfo && (r->pInfo->level == RAID_LEVEL_5 || r->pInfo->level == RAID_LEVEL_6) &&
                !WriteBioOff(r->pInfo->mdNum))
                rc = -1;
    VELMSpaceInfoListFree(pList);
    return rc;
}
