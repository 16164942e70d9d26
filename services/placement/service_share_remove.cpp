/*
 * Removes a service's data. A share is deleted by name through the share functions, followed by
 * the reload call; a hidden or database folder is removed from disk, but only when the record's
 * link target, volume and data folder text agree. Both ways return 0 on success and -1 on failure.
 */
#include <sys/stat.h>
#include <syslog.h>

#include <string>

#include "placement_int.hpp"
#include "services_int.hpp"
#include "velm/servicectl.h"
#include "velm/share.h"
#include "velm/share_set.h"
#include "vlib/error.h"
#include "vlib/log.h"
#include "vlib/mresult.h"
#include "vlib/root.h"

namespace {

int ShareDelete(const VELM_SERVICE_INFO &info)
{
    std::string name = velm::FieldText(info.szName);
    PVELMSHARE pShare = nullptr;
    if (VELMShareGet(name.c_str(), &pShare) != 0 || !pShare) {
        VELMShareFree(pShare);
        VLOG_ERR("[%X]VELMShareGetCaseLess , ShareName=%s", VLIBCErrGet(), name.c_str());
        VLIB_ERR(VELM_ERR_SERVICE_SHARE_MISSING);
        return -1;
    }
    // The deletion takes the name as the database spells it, copied out because names points at it
    // after pShare is gone.
    std::string stored = pShare->szName;
    VELMShareFree(pShare);
    const char *names[] = {stored.c_str()};
    VLIB_MRESULT *pResult = VLIBCMResultAlloc();
    if (!pResult) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return -1;
    }
    int rc = VELMShareDelete(names, 1, 1, &pResult);
    VLIBCMResultFree(pResult);
    if (rc != 0) {
        VLOG_ERR("[%X] Failed to remove share %s", VLIBCErrGet(), stored.c_str());
        return -1;
    }
    VELMServiceFileShareReload();
    return 0;
}

/* Only the service's own folder on the record's volume goes: the link target must be
 * that folder, a real one below the volume. */
int FolderRemove(const VELM_SERVICE_INFO &info)
{
    std::string target = velm::FieldText(info.szLinkTarget);
    std::string volume = velm::FieldText(info.szVolume);
    char szFolder[sizeof(info.szDataFolder)];
    // An unknown data kind or a text that does not fit stops here, before the check for a missing
    // folder could report success.
    if (VELMServiceDataPathGet(&info, szFolder, sizeof(szFolder)) != 0)
        return -1;
    struct stat st;
    // Nothing to remove counts as success. stat follows links, so a link to a folder gets past
    // this line and is refused by the noLinks check below.
    if (target.empty() || stat(vlib::HostPath(target).c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return 0;
    // With volume /volume1 and a database service named mail, only /volume1/@database/mail passes.
    if (!velm::IsVolumeRoot(volume.c_str()) || target != volume + "/" + szFolder ||
        !velm::ServicePathBelowVolume(target, true)) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        VLOG_ERR("Refused to remove %s: not the data folder of %s on %s", target.c_str(), info.szName,
                 volume.c_str());
        return -1;
    }
    if (velm::ServiceRemoveTree("-Rf", target) != 0) {
        VLIB_ERR(VELM_ERR_SERVICE_RMDIR);
        VLOG_ERR("Failed to rmdir : %s", target.c_str());
        return -1;
    }
    return 0;
}

}  // namespace

int VELMServiceShareRemove(const VELM_SERVICE_INFO *psInfo)
{
    if (!psInfo) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    return velm::Guarded(-1, [&] {
        return psInfo->dataKind == VELM_SERVICE_DATA_SHARE ? ShareDelete(*psInfo) : FolderRemove(*psInfo);
    });
}
