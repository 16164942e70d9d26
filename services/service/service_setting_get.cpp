/*
 * Builds the full picture of a service from its table row, the shares, the capability keys and the
 * link on disk. The row is copied to the caller first, and the later steps fill in that copy; the
 * volume rules and the supported flag are also written back to the shared table. The result is 1
 * when the link leads to a folder, 0 when it does not, and -1 on failure.
 */
#include <stdio.h>
#include <string.h>
#include <syslog.h>

#include <string>

#include "services_int.hpp"
#include "velm/service.h"
#include "velm/share.h"
#include "velm/volume.h"
#include "vlib/error.h"
#include "vlib/log.h"
#include "vlib/root.h"
#include "vlib/velminfo.h"

namespace {

/* On models with USB volumes the data may lie on USB volumes of file-system code 3 only
 * (the databases of pgsql stay on internal volumes). */
void AdjustForUsbVolumes()
{
    if (VLIBCConfSupportCheck("support_usb_volume") != 1)
        return;
    // Starts at 1 because row 0 is no service; repeated calls write the same values again.
    for (int id = 1; id <= VELM_SERVICE_MAX; id++) {
        VELM_SERVICE_INFO &row = gServiceInfoTable[id];
        row.volumeKinds = id == VELM_SERVICE_PGSQL ? VELM_SERVICE_VOL_INTERNAL : VELM_SERVICE_VOL_USB;
        row.fsExclusions = 503;
    }
}

// For the name "mysql" the hidden form is "@mysql", the database form "@database/mysql", and
// otherwise the folder is named after the share.
void DataFolder(VELM_SERVICE_INFO *pInfo)
{
    const char *szName = pInfo->szName;
    if (pInfo->dataKind == VELM_SERVICE_DATA_HIDDEN) {
        snprintf(pInfo->szDataFolder, sizeof(pInfo->szDataFolder), "@%s", szName);
    } else if (pInfo->dataKind == VELM_SERVICE_DATA_DATABASE) {
        snprintf(pInfo->szDataFolder, sizeof(pInfo->szDataFolder), "@database/%s", szName);
    } else {
        PVELMSHARE pShare = nullptr;
        // Without such a share the table's own name stands in, so the folder name is filled either
        // way.
        bool found = VELMShareGet(szName, &pShare) == 0 && pShare && pShare->szName;
        snprintf(pInfo->szDataFolder, sizeof(pInfo->szDataFolder), "%s",
                 found ? pShare->szName : szName);
        // Freed after the copy, since the name printed above belongs to the share.
        VELMShareFree(pShare);
    }
}

int SettingGet(int id, VELM_SERVICE_INFO *pInfo)
{
    // Must come before the row is copied, or the caller would get the unadjusted volume rules.
    AdjustForUsbVolumes();
    *pInfo = gServiceInfoTable[id];
    DataFolder(pInfo);
    // A result of 0 or -1 leaves the row's flag as it was, so a service once found supported stays
    // so in this process.
    if (VELMServiceIsSupported(id) > 0) {
        gServiceInfoTable[id].supported = 1;
        pInfo->supported = 1;
    }
    std::string link = vlib::rooted(pInfo->szLinkPath);
    int linked = VELMServiceVolumeGetByLink(link.c_str(), pInfo->szLinkTarget,
                                            sizeof(pInfo->szLinkTarget), pInfo->szVolume,
                                            sizeof(pInfo->szVolume));
    // By now the caller's structure is partly filled, so its contents do not show whether the call
    // succeeded.
    if (linked < 0)
        return -1;
    // A link whose folder is missing gives 0 here, though szLinkTarget and szVolume are still
    // filled from its text.
    pInfo->linked = linked == 1 ? 1 : 0;
    if (pInfo->szVolume[0]) {
        VOLUME_ID vol = {};
        std::string volume = vlib::SysPath(pInfo->szVolume);
        // A failed type look-up is only logged and leaves externalVolume at the row's 0.
        if (VELMVolumePathTypeGet(volume.c_str(), &vol) < 0)
            VLOG_ERR("Failed to check volume type: path=[%s], velmerr=0x%04X", pInfo->szVolume,
                     VLIBCErrGet());
        else if (vol.volType == VOLUME_TYPE_USB || vol.volType == VOLUME_TYPE_SATA)
            pInfo->externalVolume = 1;
    }
    return linked;
}

}  // namespace

int VELMServiceSettingGet(int id, VELM_SERVICE_INFO *pInfo)
{
    if (id < 1 || id > VELM_SERVICE_MAX || !pInfo) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    return velm::Guarded(-1, [&] { return SettingGet(id, pInfo); });
}
