/*
 * Gives the container number and the position of a disk. For container types other than
 * DISK_CNR_EBOX, the numbers already parsed into the DISK_PATH_INFO are passed on. For that type
 * they are looked up afresh: the partition number is taken off the name, the units are enumerated,
 * and their device lists are searched for the disk's path.
 */
#include <stdio.h>
#include <string.h>

#include "velm/disk.h"
#include "velm/ebox.h"
#include "vlib/log.h"

namespace {

// The first powered unit whose device list holds the path.
int Locate(EBOX_HOST_INFO *pList, const char *szPath, int *pCnrIdx, int *pDiskIdx)
{
    for (EBOX_HOST_INFO *unit = pList; unit; unit = unit->pNext) {
        if (!unit->pDeviceList || !VELMEBoxHostInfoIsPowerOn(unit))
            continue;
        int at = VLIBCSzListFind(unit->pDeviceList, szPath);
        // List positions count from 0 and disk numbers from 1, so the first device of a unit is
        // disk 1.
        if (at >= 0) {
            *pCnrIdx = unit->unitSeq;
            *pDiskIdx = at + 1;
            return 0;
        }
    }
    VLOG_ERR("Cant't find the location of %s", szPath);
    return -1;
}

}  // namespace

int VELMDiskGetCnrIdxShift(const DISK_PATH_INFO *pInfo, const char *szDiskName, int *pCnrIdx,
                           int *pDiskIdx)
{
    if (!pInfo || !szDiskName || !pCnrIdx || !pDiskIdx) {
        VLOG_ERR("bad paramters");
        return -1;
    }
    if (pInfo->cnrType != DISK_CNR_EBOX) {
        *pCnrIdx = pInfo->cnrIdx;
        *pDiskIdx = pInfo->diskIdx;
        return 0;
    }
    char disk[32];
    // Only a negative result matters here: sdga3 returns 3 and leaves sdga in disk, the name to
    // search for.
    if (VELMDiskPartitionNumGet(szDiskName, disk, sizeof(disk)) < 0) {
        VLOG_ERR("Failed to get device name");
        return -1;
    }
    EBOX_HOST_INFO *list = nullptr;
    if (!VELMEBoxIsSupport() || VELMEBoxHostInfoEnum(&list) < 0) {
        VLOG_ERR("Failed to enum ebox");
        VELMEBoxHostInfoListFree(list);
        return -1;
    }
    char path[64];
    // The lists are searched by full device path, so the prefix is added only when the name lacks
    // it.
    snprintf(path, sizeof(path), "%s%s", strncmp(disk, "/dev/", 5) == 0 ? "" : "/dev/", disk);
    int rc = Locate(list, path, pCnrIdx, pDiskIdx);
    VELMEBoxHostInfoListFree(list);
    return rc;
}
