/*
 * Lists the mounted paths and looks for one at or below the given path, so a path that is itself a
 * mount point counts. It returns 1 or 0, and -1 when the list cannot be had.
 */
#include "storage_int.hpp"
#include "velm/fs.h"
#include "velm/storage_err.h"
#include "vlib/error.h"

int VELMFSHasMountPoint(const char *szPath)
{
    if (!szPath) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    VLIB_SZLIST *pList = VLIBCSzListAlloc(1024);
    if (!pList) {
        VLIB_ERR(VLIB_ERR_BUFFER_SMALL);
        return -1;
    }
    if (VELMFSPathEnum(nullptr, &pList) != 0) {
        VLIBCSzListFree(pList);
        VLIB_ERR(VELM_ERR_MOUNT_LIST);
        return -1;
    }
    std::string dir = velm::SysPath(szPath);
    int found = 0;
    for (int i = 0; i < pList->nItem && !found; ++i) {
        const char *mnt = VLIBCSzListGet(pList, i);
        found = mnt && velm::PathAtOrBelow(mnt, dir);
    }
    VLIBCSzListFree(pList);
    return found;
}
