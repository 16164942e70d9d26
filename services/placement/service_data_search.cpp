/*
 * Finds the volume that already holds a service's data and writes its path to the caller's buffer:
 * 1 when found, 0 when not, -1 on error. The data kind picks the way: a share is looked up by
 * name, and the given volume list plays no part; hidden and database folders are looked for on one
 * usable volume after another. Both ways start from the relative folder text of
 * VELMServiceDataPathGet.
 */
#include <syslog.h>

#include <string>

#include "placement_int.hpp"
#include "services_int.hpp"
#include "vlib/error.h"
#include "vlib/log.h"

namespace {

/* The first usable volume that holds the data folder as a folder: 1, or 0. */
int FolderSearch(const VELMVOLINFOLIST *pList, const VELM_SERVICE_INFO &info, const char *szFolder,
                 char *szBuf, int cbBuf)
{
    velm::ServiceVolumeRule rule = velm::ServiceVolumeRuleOf(info);
    velm::ServiceVolumes volumes(pList, rule);
    for (const VELMVOLINFOLIST *p = volumes.First(); p; p = p->pNext) {
        if (!velm::ServiceVolumeUsable(rule, *p))
            continue;
        std::string mount = velm::FieldText(p->szMountPath);
        // The first match in list order wins, even if a later volume holds the same folder; a
        // mount path too long for the buffer ends the search with -1.
        if (velm::ServiceFolderState(mount + "/" + szFolder) == 1)
            return velm::ServicePathCopy(mount, szBuf, cbBuf) ? 1 : -1;
    }
    return 0;
}

int DataSearch(const VELMVOLINFOLIST *pList, const VELM_SERVICE_INFO *psInfo, char *szBuf, int cbBuf)
{
    char szFolder[128];
    if (psInfo->dataKind != VELM_SERVICE_DATA_HIDDEN && psInfo->dataKind != VELM_SERVICE_DATA_SHARE &&
        psInfo->dataKind != VELM_SERVICE_DATA_DATABASE) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        VLIBCLog(LOG_ERR, "%s(%d)[%X] Bad Share type %d for service: share name = %s", VLIB_SRC_FILE,
                 __LINE__, VLIBCErrGet(), psInfo->dataKind, velm::FieldText(psInfo->szName).c_str());
        return -1;
    }
    // A nonzero answer counts as failure here, since a positive one means the text did not fit the
    // 128 bytes. The caller's buffer is checked here because the entry function looks at psInfo
    // alone.
    if (VELMServiceDataPathGet(psInfo, szFolder, sizeof(szFolder)) != 0 || !szFolder[0] || !szBuf ||
        cbBuf < 1) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    if (psInfo->dataKind == VELM_SERVICE_DATA_SHARE) {
        int rc = VELMServiceVolumeGetByShare(szFolder, szBuf, cbBuf);
        if (rc < 0)
            VLIBCLog(LOG_ERR, "%s(%d)[%X] Failed to Get Volume by Share path for service: share name = %s",
                     VLIB_SRC_FILE, __LINE__, VLIBCErrGet(), szFolder);
        return rc;
    }
    int rc = FolderSearch(pList, *psInfo, szFolder, szBuf, cbBuf);
    if (rc < 0)
        VLIBCLog(LOG_ERR, "%s(%d)[%X] Failed to Get Volume by Scan all volumes for service: share name = %s",
                 VLIB_SRC_FILE, __LINE__, VLIBCErrGet(), szFolder);
    return rc;
}

}  // namespace

int VELMServiceDataSearch(const VELMVOLINFOLIST *pList, const VELM_SERVICE_INFO *psInfo, char *szBuf,
                          int cbBuf)
{
    if (!psInfo) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    return velm::Guarded(-1, [&] { return DataSearch(pList, psInfo, szBuf, cbBuf); });
}
