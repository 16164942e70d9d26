// Putting a share back after a failed change, while its data is still whole at the old
// place: the old record and smb.conf, the "_bkp" folder of an encryption, the "@tmp" copy.
#include <unistd.h>

#include "share_set_int.hpp"
#include "velm/servicectl.h"
#include "velm/share_encrypt.h"
#include "vlib/log.h"
#include "vlib/root.h"

namespace velm::shareset {

namespace {

/* The encrypted store mounted for an encryption that did not finish goes again: the data
 * is still whole in the "_bkp" folder. */
void StoreDrop(ShareChange &c)
{
    auto *pCtx = static_cast<PVELMSHAREENC>(calloc(1, sizeof(VELMSHAREENC)));
    if (!pCtx)
        return;
    snprintf(pCtx->szName, sizeof(pCtx->szName), "%s", c.pReq->szName);
    pCtx->pShare = c.pReq;
    if (VELMShareEncryptionAction(VELM_ENC_STORE_PATH, pCtx) == 0 &&
        VELMShareEncryptionAction(VELM_ENC_LOCK, pCtx) == 0) {
        char szAside[kPathMax + 1];
        if (FolderRmdir(vlib::HostPath(c.oldDb.p->szPath)) != 0 &&
            VELMShareMove2Tmp(c.oldDb.p->szPath, szAside, sizeof(szAside)) == 0)
            VLOG_ERR("The partial copy of share %s is kept at %s", c.pReq->szName, szAside);
        SHAREIRemoveDir(pCtx->szEncPath, VELM_SHARE_RMDIR_REMOVE);
    } else {
        VLOG_ERR("Failed to unmount the new encrypted folder of %s", c.pReq->szName);
    }
    free(pCtx);
}

/* The key file and its backups, moved to the new name, go back with the old record. */
void KeyBack(ShareChange &c)
{
    auto *pCtx = static_cast<PVELMSHAREENC>(calloc(1, sizeof(VELMSHAREENC)));
    if (!pCtx)
        return;
    snprintf(pCtx->szName, sizeof(pCtx->szName), "%s", c.oldDb.p->szName);
    pCtx->pShare = c.pReq;
    if (VELMShareEncryptionAction(VELM_ENC_KEY_RENAME, pCtx) != 0)
        VLOG_ERR("Failed to rename encrypted key [%s] -> [%s].", c.pReq->szName, c.oldDb.p->szName);
    free(pCtx);
}

}  // namespace

void ShareChangeUndo(ShareChange &c)
{
    ErrKeep keep;
    std::string tmp;
    bool tmpCopy = c.dataMoved && !c.noData && c.step != VELM_SHARE_MOVE_DIRECT &&
                   TmpPathOf(c.pReq->szPath, tmp);
    if (c.decrypt && tmpCopy)
        VLOG_ERR("The clear copy of share %s is kept at %s", c.pReq->szName, tmp.c_str());
    if (c.oldDataGone) {
        /* The data is in its new place: the new record stays, and smb.conf follows it. */
        VLOG_ERR("The data of share %s left %s: its new record is kept", c.pReq->szName, c.oldDb.p->szPath);
        if ((!c.stored && VELMShareDBSet(c.pDb, c.szOldName, c.pReq) != 0) || VELMShareDBDump(c.pDb) != 0)
            VLOG_ERR("Failed to store share %s [0x%04X]", c.pReq->szName, VLIBCErrGet());
        else if (c.lockedOut)
            VELMServiceFileShareReload();
        return;
    }
    if (c.keyRenamed)
        KeyBack(c);
    if (c.lockedOut || c.stored) {
        if (VELMShareDBSet(c.pDb, c.stored ? c.pReq->szName : c.szOldName, c.oldDb.p) != 0 ||
            VELMShareDBDump(c.pDb) != 0)
            VLOG_ERR("Failed to put share %s back [0x%04X]", c.szOldName, VLIBCErrGet());
        else if (c.lockedOut)
            VELMServiceFileShareReload();
    }
    if (tmpCopy && !c.decrypt)
        VELMShareMove(c.src.c_str(), c.pReq->szPath, VELM_SHARE_MOVE_DROP_TMP, nullptr);
    if (c.encMounted)
        StoreDrop(c);
    if (!c.bkp.empty() && IsFolder(vlib::HostPath(c.bkp)) && FolderRename(c.bkp, c.oldDb.p->szPath) != 0)
        VLOG_ERR("Failed to rename[%s]->[%s], errno=%m", c.bkp.c_str(), c.oldDb.p->szPath);
}

}  // namespace velm::shareset
