// Creating a share: its folder (unless the volume is read-only), the kernel's rights, the
// encrypted store of an encrypted share, and the record.
#include <errno.h>
#include <string.h>
#include <sys/stat.h>

#include "platform/kcall.h"
#include "share_set_int.hpp"
#include "velm/share_encrypt.h"
#include "vlib/log.h"
#include "vlib/root.h"

namespace velm::shareset {

namespace {

bool ShareFolderMake(const std::string &path)
{
    if (FolderMake(vlib::HostPath(path), 0777) != 0) {
        VLOG_ERR("Failed to mkdir , path=%s\n", path.c_str());
        VLIB_ERR(VLIB_ERR_WRITE);
        return false;
    }
    // The umask can take bits from the mode a folder is made with, so the mode is set again.
    FolderChmod(vlib::HostPath(path), 0777);
    return true;
}

// Makes only the store's folder; no key is written and nothing is mounted here. The context serves
// just to ask for the store's path, which is copied out before the context is freed.
bool StoreMake(PVELMSHARE pReq)
{
    if (ShareWriteBioCheckAndSet(pReq->szPath) != 0)
        VLOG_ERR("Failed to Check and Set write bio of share[%s]", pReq->szName);
    auto *pCtx = static_cast<PVELMSHAREENC>(calloc(1, sizeof(VELMSHAREENC)));
    if (!pCtx) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return false;
    }
    snprintf(pCtx->szName, sizeof(pCtx->szName), "%s", pReq->szName);
    pCtx->pShare = pReq;
    pCtx->lenKey = (short)pReq->lenEncKey;
    bool ok = VELMShareEncryptionAction(VELM_ENC_STORE_PATH, pCtx) == 0;
    std::string store = pCtx->szEncPath;
    free(pCtx);
    if (!ok) {
        VLOG_ERR("get encpath [%s] failed.", pReq->szName);
        return false;
    }
    // A folder already there keeps its contents; anything else in its place is removed first.
    if (!IsFolder(vlib::HostPath(store))) {
        RmAt("-Rf", vlib::HostPath(store));
        if (!ShareFolderMake(store))
            return false;
    }
    FolderChmod(vlib::HostPath(store), 0777);
    return true;
}

}  // namespace

// The record is stored last, so a folder or store that cannot be made leaves no new share naming
// it.
int ShareCreateRun(PVELMSHAREDB pDb, PVELMSHARE pReq)
{
    PVELMSHARE pFound = nullptr;
    bool exists = VELMShareDBGet(pDb, pReq->szName, &pFound) == 0;
    VELMShareFree(pFound);
    if (exists) {
        VLOG_ERR("Share named %s exised", pReq->szName);
        VLIB_ERR(VELM_ERR_SHARE_EXISTS);
        return -1;
    }
    const std::string path = pReq->szPath;
    bool readOnly = false;
    // Zero means not writable. Only a read-only file system is let through, so that a folder
    // already on it can still be recorded as a share; other errors end here.
    if (ShareVolumeWritableCheck(path.c_str()) == 0) {
        if (VLIBCErrGet() != VLIB_ERR_READONLY_FS)
            return -1;
        readOnly = true;
    }
    int state = VELMShareCheckFolderState(vlib::HostPath(path).c_str());
    if (state < 0)
        return -1;
    if (state == 0 && readOnly) {
        VLIB_ERR(VLIB_ERR_READONLY_FS);
        return -1;
    }
    if (!readOnly) {
        if (state == 0) {
            // Without -R this clears a file or a link, but not a directory tree.
            RmAt("-f", vlib::HostPath(path));
            if (!ShareFolderMake(path))
                return -1;
        }
        // Unless the call returns a positive value, the folder is opened to everyone by its mode
        // bits instead.
        if (PlatKcallShareFolder(vlib::HostPath(path).c_str(), -1, 2) <= 0)
            FolderChmod(vlib::HostPath(path), 0777);
        if ((pReq->status & VELM_SHARE_STATUS_ENCRYPTED) && !StoreMake(pReq))
            return -1;
    }
    return VELMShareDBSet(pDb, nullptr, pReq);
}

}  // namespace velm::shareset
