/*
 * Sets up the place where a service keeps its data. The entry point checks its arguments and the
 * data kind, then either registers a shared folder named after the service or makes a plain folder
 * on a volume. Both branches return 0 or -1 and run inside velm::Guarded.
 */
#include <syslog.h>

#include <string>

#include "placement_int.hpp"
#include "services_int.hpp"
#include "velm/fs.h"
#include "velm/servicectl.h"
#include "velm/share.h"
#include "vlib/error.h"
#include "vlib/log.h"
#include "vlib/root.h"

namespace {

const uid_t kDataUid = 1024;
const gid_t kDataGid = 100;

/* The service's shared folder: read-write for admin, read-only for the recordings of
 * surveillance. */
int ShareCreate(const VELM_SERVICE_INFO &info, const char *szSharePath)
{
    // Must stay alive until VELMShareAlloc has run, because tmpl.szName points into this string
    // and does not own it.
    std::string name = velm::FieldText(info.szName);
    bool surveillance = info.id == VELM_SERVICE_SURVEILLANCE;
    VELMSHARE tmpl = {};
    tmpl.szName = const_cast<char *>(name.c_str());
    tmpl.szComment = const_cast<char *>(VELM_SERVICE_SHARE_COMMENT);
    tmpl.szPath = const_cast<char *>(szSharePath);
    tmpl.szDenyList = const_cast<char *>("");
    tmpl.szRWList = const_cast<char *>(surveillance ? "" : "admin");
    tmpl.szROList = const_cast<char *>(surveillance ? "admin" : "");
    tmpl.fType = surveillance ? VELM_SHARE_RO : VELM_SHARE_RW;
    tmpl.browseable = 1;
    tmpl.ftpFlags = 0;
    tmpl.status = VELMShareNameAttrGet(name.c_str());
    tmpl.lenEncKey = 32;
    PVELMSHARE pShare = VELMShareAlloc(&tmpl);
    if (!pShare)
        return -1;
    int rc = VELMShareSet(nullptr, pShare, nullptr);
    VELMShareFree(pShare);
    // A share that already exists counts as success, so setting the same service up a second time
    // does not fail.
    if (rc != 0 && VLIBCErrGet() != VELM_ERR_SHARE_EXISTS) {
        VLOG_ERR("[%X] failed to Set share", VLIBCErrGet());
        return -1;
    }
    // Reached for a new share and for one that already existed.
    VELMServiceFileShareReload();
    return 0;
}

int FolderCreate(const char *szSharePath)
{
    // Folders are made (and files in the way replaced) only inside a volume.
    if (!velm::ServicePathBelowVolume(szSharePath, false)) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        VLOG_ERR("Failed to prepare path [%s]: not a folder on a volume", szSharePath);
        return -1;
    }
    std::string host = vlib::HostPath(szSharePath);
    // Missing folders get kDataUid and kDataGid as owner and mode 0755.
    if (VELMFSMkdirP(host.data(), nullptr, 1, kDataUid, kDataGid, 0755) != 0) {
        VLOG_ERR("Failed to prepare path [%s] [0x%04X %s:%d]", szSharePath, VLIBCErrGet(), VLIBCErrFileGet(),
                 VLIBCErrLineGet());
        return -1;
    }
    return 0;
}

}  // namespace

int VELMServiceVolumeSet(const VELM_SERVICE_INFO *psInfo, const char *szSharePath)
{
    VLIB_CHECK_ARG(((void *)0) != psInfo, -1);
    VLIB_CHECK_ARG(((void *)0) != szSharePath, -1);
    VLIB_CHECK_ARG(0 != *szSharePath, -1);
    // An inclusive range test, so it relies on the valid kinds having consecutive values from
    // HIDDEN to DATABASE.
    if (psInfo->dataKind < VELM_SERVICE_DATA_HIDDEN || psInfo->dataKind > VELM_SERVICE_DATA_DATABASE) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    return velm::Guarded(-1, [&] {
        // Only the SHARE kind gets a share; the other accepted kinds get a folder.
        return psInfo->dataKind == VELM_SERVICE_DATA_SHARE ? ShareCreate(*psInfo, szSharePath)
                                                            : FolderCreate(szSharePath);
    });
}
