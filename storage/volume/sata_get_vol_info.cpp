/*
 * Fills the volume record of an eSATA disk by passing Fill to velm::ExtVolInfoGet, which checks
 * the arguments, clears the record and finds the disk's first mount. Fill then adds the names, the
 * share and the sizes. A disk without a mount still succeeds, with just the display name and the
 * status the shared reader gave it.
 */
#include <stdio.h>
#include <string.h>

#include <new>
#include <string>
#include <vector>

#include "storage_int.hpp"
#include "velm/disk.h"
#include "velm/share.h"
#include "velm/volume.h"
#include "vlib/error.h"
#include "vlib/log.h"
#include "vlib/szlist.h"
#include "volume_int.hpp"

namespace {

constexpr const char *kFunc = "VELMSataGetVolInfo";

/* The first eSATA share at or below the mount point. 0, or -1 when no list can be had. */
int ShareOfMount(EXT_VOL_INFO *pInfo, const std::string &mount)
{
    PVLIB_SZLIST pList = VLIBCSzListAlloc(512);
    if (!pList) {
        VLOG_ERR("VLIBCSzListAlloc(BUFSIZ) failed");
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return -1;
    }
    // The caller's error code is put back after the search, so share look-ups that fail leave no
    // trace in it.
    int saved = VLIBCErrGet();
    int n = VELMShareEnum(&pList, 4);
    // A negative count skips the loop, so a failed enumeration is treated like having no share.
    for (int i = 0; i < n; ++i) {
        const char *szName = VLIBCSzListGet(pList, i);
        PVELMSHARE pShare = nullptr;
        if (VELMShareGet(szName, &pShare) < 0 || !pShare) {
            VLOG_ERR("VELMShareGet(%s) failed.(%X)", szName, VLIBCErrGet());
            continue;
        }
        bool ours = pShare->szPath && velm::PathAtOrBelow(pShare->szPath, mount);
        if (ours) {
            snprintf(pInfo->szShareName, sizeof(pInfo->szShareName), "%s", pShare->szName);
            snprintf(pInfo->szSharePath, sizeof(pInfo->szSharePath), "%s", pShare->szPath);
        }
        // The share is freed before the break, and its strings are copied before that, so both
        // ways out of the loop body release it.
        VELMShareFree(pShare);
        if (ours)
            break;
    }
    VLIBCErrSet(saved);
    VLIBCSzListFree(pList);
    return 0;
}

int Fill(const char *, const std::string &, EXT_VOL_INFO *pInfo, const velm::MountLine *pMount)
{
    snprintf(pInfo->szDisplayName, sizeof(pInfo->szDisplayName), "External SATA Disk");
    if (!pMount)
        return 0;
    const velm::MountLine &mount = *pMount;
    snprintf(pInfo->szMountPath, sizeof(pInfo->szMountPath), "%s", mount.dir.c_str());
    // The mount point stands in as share path until ShareOfMount finds a share and overwrites it.
    snprintf(pInfo->szSharePath, sizeof(pInfo->szSharePath), "%s", mount.dir.c_str());
    snprintf(pInfo->szFSName, sizeof(pInfo->szFSName), "%s", velm::ExtFSName(mount.type).c_str());
    if (ShareOfMount(pInfo, mount.dir) < 0)
        return -1;
    // This can replace a status set earlier by the shared reader.
    velm::ExtStatusSizesSet(*pInfo, mount);
    return 0;
}

}  // namespace

int VELMSataGetVolInfo(const char *szDisk, EXT_VOL_INFO *pInfo)
{
    return velm::ExtVolInfoGet(szDisk, pInfo, kFunc, Fill);
}
