/*
 * Puts a service's data on a volume and points the service's link there. The entry function
 * accepts only a volume root; ServiceSet then reads the service's settings, works out the link
 * target, has missing data set up, moves data from the old volume and sets the link, in that
 * order. The first failure ends the run with -1, so a later step can count on the earlier ones.
 */
#include <string.h>
#include <syslog.h>

#include <string>

#include "placement_int.hpp"
#include "services_int.hpp"
#include "velm/share.h"
#include "vlib/error.h"
#include "vlib/log.h"

namespace {

/* The link target of the service on the volume; a shared folder the database knows is
 * named as it spells it (and exists). */
bool TargetOf(const VELM_SERVICE_INFO &info, const std::string &vol, std::string &target, bool &knownShare)
{
    std::string name = velm::FieldText(info.szName);
    knownShare = false;
    switch (info.dataKind) {
    case VELM_SERVICE_DATA_HIDDEN:
        target = vol + "/@" + name;
        break;
    case VELM_SERVICE_DATA_SHARE: {
        PVELMSHARE pShare = nullptr;
        if (VELMShareGet(name.c_str(), &pShare) == 0 && pShare) {
            // The copy outlives pShare, which is freed below; an unknown share keeps the name from
            // the settings.
            name = pShare->szName;
            knownShare = true;
        }
        VELMShareFree(pShare);
        target = vol + "/" + name;
        break;
    }
    case VELM_SERVICE_DATA_DATABASE:
        target = vol + "/@database/" + name;
        break;
    default:
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        VLOG_ERR("Error share type for service = %d", info.id);
        return false;
    }
    if (target.size() > VELM_SERVICE_PATH_MAX) {
        VLIB_ERR(VELM_ERR_SERVICE_PATH_LONG);
        VLOG_ERR("Link target of service %d on %s is too long", info.id, vol.c_str());
        return false;
    }
    return true;
}

int ServiceSet(int id, const char *szVolPath)
{
    VELM_SERVICE_INFO info;
    if (VELMServiceSettingGet(id, &info) < 0) {
        VLOG_ERR("[%X] Failed to Get info of service id = %d: VolPath = %s", VLIBCErrGet(), id, szVolPath);
        return -1;
    }
    // With the link on /volume1, a call for /volume2 sets both flags and one for /volume1 sets
    // neither; a service without a link sets only link.
    bool move = info.linked && strcmp(info.szVolume, szVolPath) != 0;
    bool link = !info.linked || move;
    std::string target;
    bool knownShare;
    if (!TargetOf(info, szVolPath, target, knownShare))
        return -1;
    // A share counts as present when the database knows it; for the other kinds the folder itself
    // is looked at, with 1 for there, 0 for missing and below 0 for an error.
    int there = info.dataKind == VELM_SERVICE_DATA_SHARE ? (knownShare ? 1 : 0) : velm::ServiceFolderState(target);
    if (there < 0)
        return -1;
    if (there == 0 && VELMServiceVolumeSet(&info, target.c_str()) != 0) {
        VLOG_ERR("[%X] Failed to VELMServiceVolumeSet : VolPath = %s , szVol=%s", VLIBCErrGet(), target.c_str(),
                 szVolPath);
        return -1;
    }
    if (move && VELMServiceVolumeChange(&info, szVolPath) != 0)
        return -1;
    // A move can succeed without touching the link, as it does for a share or when the old folder
    // is missing, so the link is set here after a move too.
    if (link && VELMServiceLinkSet(id, target.c_str()) != 0) {
        VLOG_ERR("[%X] Failed to Set link for sharename = %s", VLIBCErrGet(), info.szName);
        return -1;
    }
    return 0;
}

}  // namespace

int VELMServiceSet(int id, const char *szVolPath)
{
    VLIB_CHECK_ARG(((void *)0) != szVolPath, -1);
    VLIB_CHECK_ARG(0 != *szVolPath, -1);
    // The data goes to the root of a volume, nowhere else.
    if (!velm::IsVolumeRoot(szVolPath)) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        VLOG_ERR("Not a volume: %s", szVolPath);
        return -1;
    }
    return velm::Guarded(-1, [&] { return ServiceSet(id, szVolPath); });
}
