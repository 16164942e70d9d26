/*
 * Gets the record of one mount path by running the list version on a single item. It returns 1
 * with a record, 0 with a null *ppRecord when none was made, and -1 on failure.
 */
#include <stdlib.h>

#include "velm/fs.h"
#include "vlib/log.h"

int VELMFSInfoGet(const char *szMountPath, FS_INFO **ppRecord)
{
    if (!szMountPath || !ppRecord) {
        VLOG_ERR("bad parameter");
        return -1;
    }
    VLIB_SZLIST *pList = VLIBCSzListAlloc(512);
    if (!pList || VLIBCSzListPush(&pList, szMountPath) < 0) {
        VLIBCSzListFree(pList);
        VLOG_ERR("FSInfoGetAll(): rgpFSInfo is NULL");
        return -1;
    }
    FS_INFO **rgp = nullptr;
    int made = FSInfoGetAll(pList, &rgp);
    VLIBCSzListFree(pList);
    if (made < 0 || !rgp) {
        VLOG_ERR("FSInfoGetAll(): rgpFSInfo is NULL");
        return -1;
    }
    *ppRecord = rgp[0];
    // Only the pointer array goes; the record now belongs to the caller, who releases it with
    // VELMFSInfoFree.
    free(rgp);
    return made > 0 ? 1 : 0;
}
