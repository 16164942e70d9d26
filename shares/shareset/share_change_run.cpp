// Changing an existing share under the lock: the kind of change, the data moves, the
// record, the settings and services that name the share, the keys of an encrypted share,
// smb.conf and the completion of the data move.
#include <errno.h>
#include <ftw.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>

#include "platform/clock.h"
#include "share_set_int.hpp"
#include "velm/fs.h"
#include "velm/nfs.h"
#include "velm/service.h"
#include "velm/share_encrypt.h"
#include "vlib/fileutil.h"
#include "vlib/log.h"
#include "vlib/root.h"
#include "vlib/velminfo.h"

namespace velm::shareset {

namespace {

/* The database is closed and opened again, so that what is stored reaches its file before
 * other code (the encryption, the services) reads the shares through handles of its own. An
 * smb.conf another hand changed meanwhile makes the open read it again: what this change
 * stored is stored again over it, or the change would go on without it. */
bool DbFlush(ShareChange &c)
{
    VELMShareDBClose(c.pDb);
    c.pDb = nullptr;
    PVELMSHAREDB pDb = nullptr;
    const int opened = VELMShareDBOpen(&pDb, velm::ShareDBPath().c_str());
    const int read = opened < 0 ? -1 : VELMShareDBCheckAndRebuild(&pDb);
    if (read < 0) {
        if (pDb)
            VELMShareDBClose(pDb);
        velm::ShareDBOpenFailed();
        return false;
    }
    c.pDb = pDb;
    if ((opened == 1 || read == 1) && c.stored) {
        VLOG_ERR("smb.conf was changed by another hand during the change of share %s: the change is stored again",
                 c.szOldName);
        return VELMShareDBSet(c.pDb, c.szOldName, c.pReq) == 0;
    }
    return true;
}

/* The store unmounted from the share's path, which is cleared, and the record marked locked
 * (not saved: the change stores it), without the plugins of a lock by the user. */
constexpr int kStoreLock = -1;

/* One encryption action (or kStoreLock) on a zeroed context. */
int EncAction(int action, const char *szName, PVELMSHARE pShare, int keyMode, std::string *pStore = nullptr)
{
    auto *pCtx = static_cast<PVELMSHAREENC>(calloc(1, sizeof(VELMSHAREENC)));
    if (!pCtx) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return -1;
    }
    snprintf(pCtx->szName, sizeof(pCtx->szName), "%s", szName);
    pCtx->pShare = pShare;
    pCtx->keyMode = keyMode;
    pCtx->lenKey = (short)(pShare ? pShare->lenEncKey : 0);
    int rc = action == kStoreLock ? velm::enc::Lock(*pCtx) : VELMShareEncryptionAction(action, pCtx);
    if (rc == 0 && pStore)
        *pStore = pCtx->szEncPath;
    free(pCtx);
    return rc;
}

bool SameVolume(const std::string &a, const std::string &b, bool &same)
{
    char szA[64], szB[64];
    if (VELMShareVolPathGet(a.c_str(), szA, sizeof(szA)) != 0 ||
        VELMShareVolPathGet(b.c_str(), szB, sizeof(szB)) != 0) {
        VLOG_ERR("Illegal path old:[%s], new:[%s]", a.c_str(), b.c_str());
        return false;
    }
    same = strcmp(szA, szB) == 0;
    return true;
}

/* The old record, locked (an encryption) or not, saved with the clients cut off. */
int LockOut(ShareChange &c, bool encrypting)
{
    RecordHolder copy;
    copy.p = VELMShareAlloc(c.oldDb.p);
    if (!copy.p) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return -1;
    }
    if (encrypting)
        copy.p->status |= VELM_SHARE_ENC_LOCKED;
    c.lockedOut = true;
    return ShareLockOutAndSave(c.pDb, copy.p, c.szOldName) == 0 && DbFlush(c) ? 0 : -1;
}

/* Encrypting an existing folder: lock-out, the folder aside as "_bkp", the encrypted
 * store mounted in its place. */
int EncryptBegin(ShareChange &c)
{
    const std::string oldPath = c.oldDb.p->szPath;
    if (ShareWriteBioCheckAndSet(c.pReq->szPath) != 0)
        VLOG_ERR("Failed to Check and Set write bio of share[%s]", c.pReq->szName);
    VLIBCErrSet(0);
    if (nftw(vlib::HostPath(oldPath).c_str(), ShareNameLengthCheck, 20, FTW_PHYS | FTW_ACTIONRETVAL) != 0) {
        if (VLIBCErrGet() != VELM_ERR_NAME_TOO_LONG) {
            VLOG_ERR("nftw failed");
            VLIB_ERR(VELM_ERR_NOT_ON_VOLUME);
        }
        return -1;
    }
    if (c.mountInside) {
        VLIB_ERR(VELM_ERR_NO_COMPONENT);
        return -1;
    }
    c.step = VELM_SHARE_MOVE_DIRECT;
    if (LockOut(c, true) != 0)
        return -1;
    c.bkp = oldPath + "_bkp" + std::to_string((long)PLATTimeNow());
    if (c.places->ActMark({"aside", oldPath, c.bkp}) != 0) {
        c.bkp.clear();
        return -1;
    }
    if (FolderRename(oldPath, c.bkp) != 0) {
        int code = errno == EROFS ? VLIB_ERR_READONLY_FS : VLIB_ERR_RENAME;
        VLOG_ERR("Failed to rename[%s]->[%s], errno=%m", oldPath.c_str(), c.bkp.c_str());
        c.bkp.clear();
        VLIB_ERR(code);
        return -1;
    }
    /* The store made and mounted here goes again when the change is put back: the data is
     * whole in the "_bkp" folder until the change is made. */
    std::string store;
    if (EncAction(VELM_ENC_STORE_PATH, c.pReq->szName, c.pReq, 0, &store) != 0) {
        VLOG_ERR("get encpath [%s] failed.", c.pReq->szName);
        return -1;
    }
    if ((!IsFolder(vlib::HostPath(store)) && c.places->ActMark({"made", store}) != 0) ||
        c.places->ActMark({"mounted", c.pReq->szName, oldPath}) != 0)
        return -1;
    c.pReq->status |= VELM_SHARE_STATUS_LOCKED;
    if (EncAction(VELM_ENC_UNLOCK, c.pReq->szName, c.pReq, VELM_ENC_KEYMODE_READ) != 0) {
        VLOG_ERR("decrypt share [%s] failed.", c.pReq->szName);
        return -1;
    }
    c.src = c.bkp;
    return 0;
}

bool Decrypts(const ShareChange &c)
{
    return (c.oldDb.p->status & VELM_SHARE_ENC_MASK) == VELM_SHARE_ENC_MOUNTED && (c.pReq->status & 0xF) == 0;
}

bool Encrypts(const ShareChange &c)
{
    return !(c.oldDb.p->status & VELM_SHARE_STATUS_ENCRYPTED) &&
           (c.pReq->status & VELM_SHARE_ENC_MASK) == VELM_SHARE_ENC_MOUNTED;
}

/* The change moves the share's folder or its data: a new path, an encryption or its removal. */
bool MovesData(const ShareChange &c)
{
    return strcmp(c.oldDb.p->szPath, c.pReq->szPath) != 0 || Decrypts(c) || Encrypts(c);
}

int KindOfChange(ShareChange &c)
{
    c.src = c.oldDb.p->szPath;
    if (Decrypts(c)) {
        c.decrypt = true;
        return 0;
    }
    if (Encrypts(c))
        return EncryptBegin(c);
    /* A request that carries no key length of its own keeps the stored one. */
    if ((c.pReq->status & VELM_SHARE_STATUS_ENCRYPTED) && c.pReq->lenEncKey != 16 && c.pReq->lenEncKey != 32)
        c.pReq->lenEncKey = c.oldDb.p->lenEncKey;
    return 0;
}

int DataMove(ShareChange &c)
{
    const std::string newPath = c.pReq->szPath;
    if (c.src == newPath && !c.decrypt)
        return 0;
    if (c.mountInside) {
        VLIB_ERR(VELM_ERR_NO_COMPONENT);
        return -1;
    }
    if (ShareWriteBioCheckAndSet(newPath.c_str()) != 0)
        VLOG_ERR("Failed to Check and Set write bio of share[%s]", c.pReq->szName);
    bool same = false;
    if (!SameVolume(c.src, newPath, same))
        return -1;
    /* An unlocked share's clear files copied to the new path would land there unencrypted,
     * beside the store: it is locked first (recorded, so that a change put back tells so). */
    if ((c.oldDb.p->status & VELM_SHARE_ENC_MASK) == VELM_SHARE_ENC_MOUNTED &&
        (c.pReq->status & VELM_SHARE_STATUS_ENCRYPTED)) {
        if (c.places->ActMark({"locked", c.oldDb.p->szName, c.oldDb.p->szPath}) != 0 ||
            EncAction(kStoreLock, c.szOldName, c.oldDb.p, 0) != 0)
            return -1;
        c.pReq->status |= VELM_SHARE_STATUS_LOCKED;
        c.relocked = true;
    }
    /* A locked share has no folder at its path (its lock removed the mount point): only its
     * store follows the new path. */
    if ((c.oldDb.p->status & VELM_SHARE_STATUS_ENCRYPTED) && !IsFolder(vlib::HostPath(c.src))) {
        c.noData = true;
        c.dataMoved = true;
        return 0;
    }
    if (same && c.step == VELM_SHARE_MOVE_TO_TMP && !c.decrypt) {
        c.sameVolRename = true;
        return 0;
    }
    if (c.step != VELM_SHARE_MOVE_DIRECT && LockOut(c, false) != 0)
        return -1;
    /* The copy staged for the new place goes when the change is put back (for a removed
     * encryption it is the clear copy of the data). */
    std::string tmp;
    if (c.step != VELM_SHARE_MOVE_DIRECT &&
        (!TmpPathOf(newPath.c_str(), tmp) || c.places->ActMark({"staged", tmp}) != 0))
        return -1;
    /* An encryption's source, the "_bkp" folder, stays until the change is made. */
    const int step = c.step == VELM_SHARE_MOVE_DIRECT ? c.step | VELM_SHARE_MOVE_KEEP_SOURCE : c.step;
    if (VELMShareMove(c.src.c_str(), newPath.c_str(), step, const_cast<VELMCOPYARGS *>(c.pArgs)) != 0) {
        VLOG_ERR("Failed to Copy share's data: step=0x%X, oldpath=%s, newpath=%s", c.step, c.src.c_str(),
                 newPath.c_str());
        return -1;
    }
    c.dataMoved = true;
    return 0;
}

bool PathChanged(const ShareChange &c)
{
    return c.sameVolRename || c.dataMoved;
}

/* The NFS rules follow a new path; the change fails when they cannot, rather than leave the
 * folder exported under a path it left. */
int ExportsFollow(const ShareChange &c)
{
    if (!VLIBCConfSupportCheck("supportNFS") || !PathChanged(c) ||
        VELMNFSRuleChangePath(vlib::rooted("/etc/exports").c_str(), c.oldDb.p->szPath, c.pReq->szPath) == 0)
        return 0;
    VLOG_ERR("Failed to change path from %s to %s", c.oldDb.p->szPath, c.pReq->szPath);
    return -1;
}

/* The key files (and backups) of the names copied aside and recorded, so that the change
 * put back puts them back. */
bool KeysKept(ShareChange &c, const std::vector<std::string> &names)
{
    std::string dir;
    if (!KeysKeep(names, dir))
        return false;
    std::vector<std::string> act = {"keys", dir};
    act.insert(act.end(), names.begin(), names.end());
    return c.places->ActMark(act) == 0;
}

/* The encrypted store follows a new path. */
int StoreMove(ShareChange &c)
{
    std::string newStore, oldStore;
    if (EncAction(VELM_ENC_STORE_PATH, c.pReq->szName, c.pReq, 0, &newStore) != 0) {
        VLOG_ERR("get encpath [%s] failed.", c.pReq->szName);
        return -1;
    }
    if (EncAction(VELM_ENC_STORE_PATH, c.szOldName, c.oldDb.p, 0, &oldStore) != 0) {
        VLOG_ERR("get encpath [%s] failed.", c.szOldName);
        return -1;
    }
    if (oldStore == newStore)
        return 0;
    bool same = false;
    if (!SameVolume(oldStore, newStore, same))
        return -1;
    /* A folder at the new store's place is no store of this share: it stays, and so does
     * the share. */
    struct stat st;
    if (lstat(vlib::HostPath(newStore).c_str(), &st) == 0 || errno != ENOENT) {
        VLOG_ERR("%s stands where the store of %s would go, refused", newStore.c_str(), c.pReq->szName);
        VLIB_ERR(VELM_ERR_SHARE_EXISTS);
        return -1;
    }
    if (c.places->DataMoveMark(oldStore, newStore, same) != 0)
        return -1;
    int moved = same ? FolderRename(oldStore, newStore)
                     : VELMShareMove(oldStore.c_str(), newStore.c_str(), VELM_SHARE_MOVE_ALL,
                                     const_cast<VELMCOPYARGS *>(c.pArgs));
    if (moved != 0) {
        if (same)
            VLIB_ERR(errno == EROFS ? VLIB_ERR_READONLY_FS : VLIB_ERR_RENAME);
        VLOG_ERR("Failed to move data: old path: %s, new path: %s", oldStore.c_str(), newStore.c_str());
        return -1;
    }
    /* The rename is durable before the change is recorded as made. */
    if (same && !DataSynced(newStore)) {
        VLIB_ERR(VLIB_ERR_WRITE);
        return -1;
    }
    return 0;
}

/* The store follows a new path and the key file with its backups every new name (the key
 * file is named by the share's name, in any letters, and wrapped with it). */
int StoreFollows(ShareChange &c)
{
    if (PathChanged(c) && StoreMove(c) != 0)
        return -1;
    if (strcmp(c.oldDb.p->szName, c.pReq->szName) != 0 && !KeysKept(c, {c.oldDb.p->szName, c.pReq->szName}))
        return -1;
    if (EncAction(VELM_ENC_KEY_RENAME, c.pReq->szName, c.oldDb.p, 0) != 0) {
        VLOG_ERR("Failed to rename encrypted key [%s] -> [%s].", c.szOldName, c.pReq->szName);
        return -1;
    }
    return 0;
}

/* An encryption removed: the share locked, its store and key files kept until the change
 * is made, when they go; the clear copy takes the share's place. */
int Decrypt(ShareChange &c)
{
    /* A lock that happened before the action failed shows in the old record's bit
     * 0x001, so that the record put back tells the share's real state. */
    c.oldDb.p->status &= ~VELM_SHARE_STATUS_LOCKED;
    std::string store;
    if (EncAction(VELM_ENC_STORE_PATH, c.szOldName, c.oldDb.p, 0, &store) != 0) {
        VLOG_ERR("get encpath [%s] failed.", c.szOldName);
        return -1;
    }
    if (c.places->ActMark({"locked", c.oldDb.p->szName, c.oldDb.p->szPath}) != 0 ||
        EncAction(kStoreLock, c.szOldName, c.oldDb.p, 0) != 0 ||
        c.places->ActMark({"retire", c.oldDb.p->szName, store}) != 0) {
        VLOG_ERR("Delete old data failed.");
        return -1;
    }
    return 0;
}

int Keys(ShareChange &c)
{
    if (c.decrypt)
        return Decrypt(c);
    if (c.step == VELM_SHARE_MOVE_DIRECT && !(c.pReq->status & VELM_SHARE_STATUS_AUTODECRYPT) &&
        (!KeysKept(c, {c.pReq->szName}) ||
         EncAction(VELM_ENC_KEY_WRITE, c.pReq->szName, c.pReq, VELM_ENC_KEYMODE_READ) != 0)) {
        VLOG_ERR("Key re-encrypt failed.");
        return -1;
    }
    const bool renamed = strcmp(c.oldDb.p->szName, c.pReq->szName) != 0;
    if (c.step != VELM_SHARE_MOVE_DIRECT && (c.pReq->status & VELM_SHARE_STATUS_ENCRYPTED) &&
        (PathChanged(c) || renamed))
        return StoreFollows(c);
    return 0;
}

}  // namespace

void ShareStoreRemount(const char *szName)
{
    ErrKeep keep;
    if (EncAction(VELM_ENC_UNLOCK, szName, nullptr, VELM_ENC_KEYMODE_READ) != 0)
        VLOG_ERR("The encrypted share %s stays locked at its new path [0x%04X]", szName, VLIBCErrGet());
}

void ShareServiceFollow(const ShareChange &c)
{
    ErrKeep keep;
    if (VELMServiceShareUpdate(c.szOldName, c.pReq->szName, c.pReq->szPath) != 0)
        VLOG_ERR("Failed to update service linke from %s to %s.", c.szOldName, c.pReq->szName);
}

int ShareChangeRun(ShareChange &c)
{
    if (VELMShareDBGet(c.pDb, c.szOldName, &c.oldDb.p) != 0) {
        VLOG_ERR("Failed to get share naming %s", c.szOldName);
        return -1;
    }
    if (!c.oldDb.p->szPath[0] || !c.pReq->szPath[0]) {
        VLOG_ERR("There is no path configuration in share %s", c.szOldName);
        VLIB_ERR(VELM_ERR_COPY_IO);
        return -1;
    }
    int mounts = VELMFSHasMountPoint(c.oldDb.p->szPath);
    if (mounts < 0)
        VLOG_ERR("Fail to check VELMFSHasMountPoint(%s)[0x%04X %s:%d]", c.oldDb.p->szPath, VLIBCErrGet(),
                 VLIBCErrFileGet(), VLIBCErrLineGet());
    c.mountInside = mounts == 1 && !(c.oldDb.p->status & VELM_SHARE_STATUS_ENCRYPTED);
    if ((MovesData(c) && !HoldsNoOtherShare(c.pDb, *c.oldDb.p)) || KindOfChange(c) != 0 || DataMove(c) != 0)
        return -1;
    if (VELMShareDBSet(c.pDb, c.szOldName, c.pReq) != 0)
        return -1;
    c.stored = true;
    if (!DbFlush(c))
        return -1;
    if (ExportsFollow(c) != 0 || ShareSettingsFollow(c) != 0)
        return -1;
    if (Keys(c) != 0)
        return -1;
    /* smb.conf names the new state before the data is put in place, so that a failed
     * regeneration still finds the data whole at the old place. */
    return VELMShareDBDump(c.pDb) != 0 || ShareMapsFollow(c.szOldName, *c.pReq) != 0 ? -1 : 0;
}

int ShareDataComplete(ShareChange &c, SharePlaces &places)
{
    const bool fromTmp = c.dataMoved && c.step != VELM_SHARE_MOVE_DIRECT && !c.noData;
    if (c.decrypt && places.ActMark({"placed", c.pReq->szPath}) != 0)
        return -1;
    if ((fromTmp || c.sameVolRename) && c.src != c.pReq->szPath &&
        places.DataMoveMark(c.src, c.pReq->szPath, c.sameVolRename) != 0)
        return -1;
    if (fromTmp) {
        if (VELMShareMove(c.src.c_str(), c.pReq->szPath, VELM_SHARE_MOVE_FROM_TMP,
                          const_cast<VELMCOPYARGS *>(c.pArgs)) != 0) {
            VLOG_ERR("Failed to Move tmp data to new share: old path: %s, new path: %s", c.src.c_str(),
                     c.pReq->szPath);
            /* A step after the data arrived failed, the source already gone: the new place
             * holds the data, and the change stands with it. */
            c.oldDataGone = c.src != c.pReq->szPath && !IsFolder(vlib::HostPath(c.src)) &&
                            IsFolder(vlib::HostPath(c.pReq->szPath));
            return -1;
        }
    }
    if (c.sameVolRename) {
        if (FolderRename(c.src, c.pReq->szPath) != 0) {
            VLOG_ERR("Failed to rename[%s]->[%s], errno=%m", c.src.c_str(), c.pReq->szPath);
            VLIB_ERR(errno == EROFS ? VLIB_ERR_READONLY_FS : VLIB_ERR_RENAME);
            return -1;
        }
        /* The rename is durable before the change is recorded as made. */
        if (!DataSynced(c.pReq->szPath)) {
            VLIB_ERR(VLIB_ERR_WRITE);
            return -1;
        }
    }
    return 0;
}

}  // namespace velm::shareset
