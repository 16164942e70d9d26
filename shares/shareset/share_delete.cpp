#include <dirent.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "shareset_int.hpp"
#include "velm/afp.h"
#include "velm/backup.h"
#include "velm/fs.h"
#include "velm/index.h"
#include "velm/nfs.h"
#include "velm/service.h"
#include "velm/share_encrypt.h"
#include "velm/share_recycle.h"
#include "velm/usbcopy.h"
#include "vlib/log.h"
#include "vlib/proc.h"
#include "vlib/root.h"
#include "vlib/sectfile.h"
#include "vlib/unicode.h"
#include "vlib/velminfo.h"

using namespace velm::shareset;

namespace {

constexpr int kNotProcessed = VLIB_ERR_CHILD;

/* The whole delete: the records, the folders moved aside, what to tell afterwards. */
struct Deletion {
    VLIB_MRESULT *pResult = nullptr;
    VELMSHAREDELPLUGIN ctx = {};
    std::vector<std::string> aside;    /* moved-aside path per item, empty when none */
    std::vector<std::string> keys;     /* per item: the work folder holding its key files */
    std::vector<std::string> store;    /* per item: the encrypted store it had, retired */
    std::vector<char> wasMounted;      /* per item: an encrypted share mounted when found */
    std::vector<char> paused;          /* per item: the file-index daemon paused for it */
    char szSdDest[492] = "";
    char szUsbDest[492] = "";
    bool resetSd = false, resetUsb = false;
    bool nfs = false, sd = false, usb = false;
    bool placesFailed = false;         /* a file that named a deleted share could not let go */
    SharePlaces *places = nullptr;     /* the change the deletion runs in */
    int *Codes() { return VLIBCMResultCoreErrorsGet(pResult); }
    ~Deletion()
    {
        for (int i = 0; i < ctx.count; i++)
            VELMShareFree(ctx.rgpShares[i]);
        free(ctx.rgpShares);
    }
};

/* The requested name with an empty path; NULL for a name no share can have. */
PVELMSHARE Placeholder(const char *szName)
{
    VELMSHARE t = {};
    t.szName = const_cast<char *>(szName);
    t.szPath = const_cast<char *>("/");
    PVELMSHARE p = VELMShareAlloc(&t);
    if (p)
        p->szPath = (char *)p + p->cbAlloc - 1;
    return p;
}

/* Under the shared lock: the record of every name (a placeholder when there is none).
 * False when none was found. */
bool Lookup(Deletion &d, const char *const *rgszNames)
{
    velm::ShareReadSession session;
    if (!session.Open())
        return false;
    bool found = false;
    for (int i = 0; i < d.ctx.count; i++) {
        const char *szName = rgszNames[i];
        if (!szName || !*szName) {
            d.Codes()[i] = VLIB_ERR_BAD_PARAM;
        } else if (VELMShareDBGet(session.Db(), szName, &d.ctx.rgpShares[i]) != 0) {
            VLOG_ERR("Fail to get share info");
            d.Codes()[i] = VLIBCErrGet();
            VELMShareFree(d.ctx.rgpShares[i]);
            d.ctx.rgpShares[i] = nullptr;
        } else {
            found = true;
        }
        if (szName && *szName && !d.ctx.rgpShares[i]) {
            ErrKeep keep;
            d.ctx.rgpShares[i] = Placeholder(szName);
        }
    }
    return found;
}

bool CopyDestsRead(Deletion &d)
{
    d.nfs = VLIBCConfSupportCheck("supportNFS");
    d.sd = VLIBCConfSupportCheck("sdcopy");
    d.usb = VLIBCConfSupportCheck("usbcopy");
    if (d.sd && USBCopyGetDestFolder(2, d.szSdDest, sizeof(d.szSdDest)) < 0) {
        VLOG_ERR("Failed to get SDCopy destination folder");
        return false;
    }
    if (d.usb && USBCopyGetDestFolder(1, d.szUsbDest, sizeof(d.szUsbDest)) < 0) {
        VLOG_ERR("Failed to get USBCopy destination folder");
        return false;
    }
    return true;
}

int EncAction(int action, const VELMSHARE &share, int keyMode = 0)
{
    auto *pCtx = static_cast<PVELMSHAREENC>(calloc(1, sizeof(VELMSHAREENC)));
    if (!pCtx) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return -1;
    }
    snprintf(pCtx->szName, sizeof(pCtx->szName), "%s", share.szName);
    pCtx->pShare = const_cast<PVELMSHARE>(&share);
    pCtx->keyMode = keyMode;
    pCtx->lenKey = (short)share.lenEncKey;
    int rc = VELMShareEncryptionAction(action, pCtx);
    free(pCtx);
    return rc;
}

/* An encrypted share's key file and its backups go into a work folder of the key folder
 * until the delete can no longer be undone; the folder is recorded first, so that a delete
 * cut off and put back by another process finds them. */
bool KeysAside(Deletion &d, int i)
{
    const char *szName = d.ctx.rgpShares[i]->szName;
    std::vector<std::string> files = velm::enc::BackupsFind(szName);
    struct stat st;
    const std::string key = velm::enc::DefaultKeyPath(szName);
    if (lstat(key.c_str(), &st) == 0)
        files.push_back(key);
    if (files.empty())
        return true;
    std::string dir;
    if (!velm::enc::WorkDirMake("deleting", dir) || d.places->ActMark({"keys-aside", dir}) != 0)
        return false;
    d.keys[i] = dir;
    for (const std::string &file : files) {
        if (rename(file.c_str(), (dir + file.substr(file.rfind('/'))).c_str()) != 0) {
            VLOG_ERR("Failed to keep the key %s of %s aside, errno=%d/%m", file.c_str(), szName, errno);
            VLIB_ERR(VLIB_ERR_RENAME);
            return false;
        }
    }
    return true;
}

/* Every file of a key work folder back into the key folder (back) or deleted, then the
 * folder goes. */
void KeysSettle(Deletion &d, int i, bool back)
{
    if (d.keys[i].empty())
        return;
    if (DIR *dir = opendir(d.keys[i].c_str())) {
        while (const struct dirent *e = readdir(dir)) {
            if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, ".."))
                continue;
            const std::string from = d.keys[i] + "/" + e->d_name;
            if (back ? rename(from.c_str(), (velm::enc::KeyDir() + "/" + e->d_name).c_str()) != 0
                     : unlink(from.c_str()) != 0)
                VLOG_ERR("Failed to %s the key %s, errno=%d/%m", back ? "put back" : "delete", from.c_str(), errno);
        }
        closedir(dir);
    }
    rmdir(d.keys[i].c_str());
    d.keys[i].clear();
}

/* The store path of an encrypted share, into out; false with the error set. */
bool StorePathOf(const VELMSHARE &share, std::string &out)
{
    auto *pCtx = static_cast<PVELMSHAREENC>(calloc(1, sizeof(VELMSHAREENC)));
    if (!pCtx) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return false;
    }
    snprintf(pCtx->szName, sizeof(pCtx->szName), "%s", share.szName);
    pCtx->pShare = const_cast<PVELMSHARE>(&share);
    bool ok = VELMShareEncryptionAction(VELM_ENC_STORE_PATH, pCtx) == 0;
    if (ok)
        out = pCtx->szEncPath;
    free(pCtx);
    return ok;
}

/* A share that was mounted and got unmounted on the way is mounted again when its key
 * file holds the passphrase (automatic mounting); otherwise it stays locked, with no
 * folder at its path for clients to write into, and its record says so. */
void RemountOrLocked(Deletion &d, int i)
{
    VELMSHARE &share = *d.ctx.rgpShares[i];
    if (!d.wasMounted[i] || (share.status & VELM_SHARE_ENC_MASK) != VELM_SHARE_ENC_LOCKED)
        return;
    if ((share.status & VELM_SHARE_STATUS_AUTODECRYPT) &&
        EncAction(VELM_ENC_UNLOCK, share, VELM_ENC_KEYMODE_READ) == 0)
        return;
    VLOG_ERR("The encrypted share %s stays locked [0x%04X]", share.szName, VLIBCErrGet());
    share.status |= VELM_SHARE_ENC_LOCKED;
    FolderRmdir(vlib::HostPath(share.szPath));
}

/* An encrypted share whose delete is undone: its ciphertext, which took the folder's place,
 * goes back to the store, the keys come back, and it is mounted again or left locked. */
void EncPutBack(Deletion &d, int i)
{
    ErrKeep keep;
    const VELMSHARE &share = *d.ctx.rgpShares[i];
    if (!d.store[i].empty()) {
        const std::string store = vlib::HostPath(d.store[i]), path = vlib::HostPath(share.szPath);
        struct stat st;
        if (lstat(store.c_str(), &st) != 0 && errno == ENOENT && IsFolder(path) &&
            PathRename(path, store) != 0)
            VLOG_ERR("Failed to put the store %s of %s back, errno=%d/%m", d.store[i].c_str(), share.szName, errno);
        d.store[i].clear();
    }
    KeysSettle(d, i, true);
    RemountOrLocked(d, i);
}

/* A share that stays (its delete failed) but was unmounted on the way: its record tells
 * the state it is in. */
void EncKept(Deletion &d, PVELMSHAREDB pDb, int i)
{
    EncPutBack(d, i);
    const VELMSHARE &share = *d.ctx.rgpShares[i];
    ErrKeep keep;
    if (d.wasMounted[i] && (share.status & VELM_SHARE_ENC_MASK) == VELM_SHARE_ENC_LOCKED &&
        VELMShareDBSet(pDb, share.szName, &share) != 0)
        VLOG_ERR("Failed to record share %s as locked [0x%04X]", share.szName, VLIBCErrGet());
}

/* The share's data: kept (an encrypted share is locked once the delete stands) or
 * retired and moved aside for the removal. */
bool DataRetire(Deletion &d, PVELMSHAREDB pDb, int i)
{
    VELMSHARE &share = *d.ctx.rgpShares[i];
    bool encrypted = share.status & VELM_SHARE_STATUS_ENCRYPTED;
    d.wasMounted[i] = (share.status & VELM_SHARE_ENC_MASK) == VELM_SHARE_ENC_MOUNTED;
    if (!d.ctx.cleanData) {
        SHAREIRemoveDir(share.szPath, VELM_SHARE_RMDIR_KEEP);
        return true;
    }
    if (encrypted) {
        if (!StorePathOf(share, d.store[i]) || !KeysAside(d, i)) {
            d.Codes()[i] = VLIBCErrGet();
            EncKept(d, pDb, i);
            return false;
        }
        /* The store takes the folder's place (unmounted first): recorded before, so that a
         * delete put back puts it back, locked. */
        if ((d.wasMounted[i] && d.places->ActMark({"locked", share.szName, share.szPath}) != 0) ||
            d.places->DataMoveMark(d.store[i], share.szPath, true) != 0) {
            d.Codes()[i] = VLIBCErrGet();
            EncKept(d, pDb, i);
            return false;
        }
        if (EncAction(VELM_ENC_DELETE, share) != 0)
            VLOG_ERR("Failed to retire the encrypted data of %s [0x%04X]", share.szName, VLIBCErrGet());
    }
    if (!IsFolder(vlib::HostPath(share.szPath)))
        return true;
    char szAside[kPathMax + 1];
    /* Recorded before it moves: a cut-off put back brings the folder back with the share. */
    auto mark = [&](const std::string &aside) { return d.places->DataMoveMark(share.szPath, aside, true) == 0; };
    if (ShareMoveAside(share.szPath, szAside, sizeof(szAside), mark) != 0) {
        VLIBCLog(LOG_WARNING, "%s:%d VELMShareMove2Tmp() failed; szPath == [%s]", VLIB_SRC_FILE, __LINE__,
                 share.szPath);
        d.Codes()[i] = VLIBCErrGet();
        EncKept(d, pDb, i);
        return false;
    }
    d.aside[i] = szAside;
    return true;
}

bool FtpRootClear(const char *szName)
{
    char szValue[492];
    int found = InfoKeyGet("ftpanonymousroot", szValue, sizeof(szValue));
    if (found < 0) {
        VLOG_ERR("Failed to clean ftpanonymousroot of /etc/velminfo.conf");
        return false;
    }
    if (found == 0 || VLIBCUnicodeUTF8StrCaseCmp(szValue, szName) != 0)
        return true;
    // The root and the chroot that leads into it change in one rewrite.
    PVLIB_SZHASH keys = VLIBCSzHashAlloc(512);
    bool chroot = InfoKeyGet("ftpanonymouschroot", szValue, sizeof(szValue)) > 0 && strcmp(szValue, "yes") == 0;
    bool ok = keys && VLIBCSzHashSetValue(&keys, "ftpanonymousroot", "") >= 0 &&
              (!chroot || VLIBCSzHashSetValue(&keys, "ftpanonymouschroot", "no") >= 0) &&
              VLIBCINFOSetKeyValues(keys) == 0;
    if (!ok)
        VLOG_ERR("Failed to clean ftpanonymousroot%s of /etc/velminfo.conf", chroot ? " and ftpanonymouschroot" : "");
    VLIBCSzHashFree(keys);
    return ok;
}

void ServiceForget(const char *szName)
{
    int id = VELMServiceIdGet(szName);
    if (id <= 0)
        return;
    VLOG_ERR("Start to del %s with id %d", szName, id);
    if (VELMServiceLinkRemove(id) != 0)
        VLOG_ERR("Failed to delete %s with service id: %d", szName, id);
    if (id == 9) {
        std::string prog = vlib::rooted(kSsEvent);
        char *argv[] = {const_cast<char *>(prog.c_str()), const_cast<char *>("-b"), nullptr};
        if (VLIBCExecv(prog.c_str(), argv, 0) < 0)
            VLOG_ERR("Failed to delete Surveillance DB entries of event");
    }
}

/* The files that name the deleted share let go of it, in the change of the shares. False
 * when one cannot: the whole delete is then put back. */
bool Forget(Deletion &d, const VELMSHARE &share, bool haveMap)
{
    if (VELMAFPUtilTimeMachineDel(share.szName) != 0)
        VLOG_ERR("Failed to remove time machine share: %s", share.szName);
    if (d.nfs && VELMNFSRuleRemove(vlib::rooted("/etc/exports").c_str(), share.szPath) != 0) {
        VLIBCLog(LOG_WARNING, "%s:%d Failed to remove the rule of path: %s", VLIB_SRC_FILE, __LINE__, share.szPath);
        return false;
    }
    if (haveMap && (strncmp(share.szPath, "/volumeUSB", 10) == 0 || strncmp(share.szPath, "/volumeSATA", 11) == 0) &&
        VLIBCFileRemoveSection(vlib::rooted(VELM_SHARE_MAP).c_str(), share.szName) < 0) {
        VLOG_ERR("Failed to remove share %s from the share map", share.szName);
        return false;
    }
    return FtpRootClear(share.szName);
}

/* Once the delete stands, the index daemons, the backup tools and the service link are told. */
void Told(Deletion &d)
{
    ErrKeep keep;
    for (int i = 0; i < d.ctx.count; i++) {
        if (d.Codes()[i] != 0)
            continue;
        const VELMSHARE &share = *d.ctx.rgpShares[i];
        VELMMediaIndexDirAdd(share.szPath, 2);
        if (VELMBackupS2sWatchedShareDelete(&share) != 0)
            VLOG_ERR("Failed to delete S2S watched-share. shareName:[%s]", share.szName);
        ServiceForget(share.szName);
    }
}

/* The file-index daemon paused for a share that stays goes on. */
void IndexResume(Deletion &d, int i)
{
    if (d.paused[i]) {
        ErrKeep keep;
        VELMFileIndexNotify(d.ctx.rgpShares[i]->szName, 0);
        d.paused[i] = 0;
    }
}

void DeleteOne(Deletion &d, PVELMSHAREDB pDb, bool haveMap, int i)
{
    const VELMSHARE &share = *d.ctx.rgpShares[i];
    bool encrypted = share.status & VELM_SHARE_STATUS_ENCRYPTED;
    if (d.ctx.cleanData && (!PathIsCanonical(share.szPath, false) || !HoldsNoOtherShare(pDb, share))) {
        d.Codes()[i] = VLIBCErrGet();
        return;
    }
    int mounts = VELMFSHasMountPoint(share.szPath);
    if (mounts < 0)
        VLOG_ERR("Fail to check VELMFSHasMountPoint(%s)[0x%04X %s:%d]", share.szPath, VLIBCErrGet(),
                 VLIBCErrFileGet(), VLIBCErrLineGet());
    if (mounts == 1 && !encrypted && VELMFSIsoRemoteUnmount(share.szPath, 0x1A0, 1) != 0) {
        VLOG_ERR("Fail to delete share (%s, %s), because fail to unmount iso/remote mount points", share.szName,
                 share.szPath);
        d.Codes()[i] = VELM_ERR_SHARE_UNMOUNT;
        return;
    }
    if (share.status & VELM_SHARE_STATUS_FILEINDEX)
        d.paused[i] = VELMFileIndexNotify(share.szName, 1) >= 0;
    if (!DataRetire(d, pDb, i)) {
        IndexResume(d, i);
        return;
    }
    d.resetSd = d.resetSd || (d.sd && strcmp(share.szName, d.szSdDest) == 0);
    d.resetUsb = d.resetUsb || (d.usb && strcmp(share.szName, d.szUsbDest) == 0);
    if (VELMShareDBDelete(pDb, share.szName) != 0 && VLIBCErrGet() != VLIB_ERR_NOT_FOUND)
        VLIBCLog(LOG_WARNING, "%s:%d Failed to delete the share: %s", VLIB_SRC_FILE, __LINE__, share.szName);
    d.Codes()[i] = 0;
    if (!Forget(d, share, haveMap))
        d.placesFailed = true;
}

void CopyDestsReset(Deletion &d)
{
    if (d.resetSd && USBCopyResetShareFolder(2, d.szSdDest, d.szSdDest) <= 0) {
        VLOG_ERR("Failed to reset share folder: %s", d.szSdDest);
        VLIBCMResultSetPluginError(d.pResult);
    }
    if (d.resetUsb && USBCopyResetShareFolder(1, d.szUsbDest, d.szUsbDest) <= 0) {
        VLOG_ERR("Failed to reset share folder: %s", d.szUsbDest);
        VLIBCMResultSetPluginError(d.pResult);
    }
}

/* smb.conf could not follow: the folders and the records go back, nothing is removed.
 * With every record back, the database holds smb.conf's shares in the states they are in
 * (an encrypted share left locked among them) and stays the current one; otherwise it is
 * read from smb.conf again. */
void Undo(Deletion &d, PVELMSHAREDB pDb)
{
    ErrKeep keep;
    bool allBack = true;
    for (int i = 0; i < d.ctx.count; i++) {
        /* The change put back has brought the folders back already. */
        if (!d.aside[i].empty() && IsFolder(vlib::HostPath(d.aside[i])) &&
            FolderRename(d.aside[i], d.ctx.rgpShares[i]->szPath) != 0)
            VLOG_ERR("Failed to put %s back from %s", d.ctx.rgpShares[i]->szPath, d.aside[i].c_str());
        d.aside[i].clear();
        EncPutBack(d, i);
        IndexResume(d, i);
        if (d.Codes()[i] == 0 && VELMShareDBSet(pDb, nullptr, d.ctx.rgpShares[i]) != 0) {
            VLOG_ERR("Failed to put share %s back", d.ctx.rgpShares[i]->szName);
            allBack = false;
        }
        d.Codes()[i] = kNotProcessed;
    }
    if (!allBack || velm::ShareDBSyncTimeKeep(pDb->pDb) != 0)
        velm::ShareDBSyncTimeClear(pDb->pDb);
}

/* The encrypted shares deleted with their data kept are locked now that the delete
 * stands: before, a failed delete would have left them unmounted while smb.conf still
 * serves them as unlocked. */
void KeptDataLock(Deletion &d)
{
    ErrKeep keep;
    for (int i = 0; i < d.ctx.count; i++)
        if (d.Codes()[i] == 0 && d.wasMounted[i] && EncAction(VELM_ENC_LOCK, *d.ctx.rgpShares[i]) != 0)
            VLOG_ERR("Failed to lock the encrypted share %s [0x%04X]", d.ctx.rgpShares[i]->szName, VLIBCErrGet());
}

/* Under the exclusive locks, after the plugins: every share found is read again, so that the
 * delete acts on the share as it stands now (moved, changed or gone meanwhile). */
void LookupAgain(Deletion &d, PVELMSHAREDB pDb)
{
    for (int i = 0; i < d.ctx.count; i++) {
        if (d.Codes()[i] != kNotProcessed)
            continue;
        PVELMSHARE fresh = nullptr;
        if (VELMShareDBGet(pDb, d.ctx.rgpShares[i]->szName, &fresh) != 0) {
            VLOG_ERR("Share %s is gone before its delete", d.ctx.rgpShares[i]->szName);
            d.Codes()[i] = VLIBCErrGet();
            VELMShareFree(fresh);
            continue;
        }
        VELMShareFree(d.ctx.rgpShares[i]);
        d.ctx.rgpShares[i] = fresh;
    }
}

/* Under the locks of every place that names shares: every share found, as one change.
 * -1 when none was deleted or the places could not follow (all put back). */
int DeleteAll(Deletion &d)
{
    SharePlaces places;
    if (!places.Held())
        return -1;
    d.places = &places;
    velm::ShareLock lock(true);
    if (!lock.Held()) {
        VLOG_ERR("Cannot lock smb.conf.");
        return -1;
    }
    velm::ShareDBHolder db;
    db.p = VELMShareDBOpenDefault();
    if (!db.p) {
        VLOG_ERR("Connot open the database.");
        velm::ShareDBOpenFailed();
        return -1;
    }
    LookupAgain(d, db.p);
    bool haveMap = access(vlib::rooted(VELM_SHARE_MAP).c_str(), F_OK) == 0;
    bool any = false;
    for (int i = 0; i < d.ctx.count; i++) {
        if (d.Codes()[i] != kNotProcessed)
            continue;
        DeleteOne(d, db.p, haveMap, i);
        any = any || d.Codes()[i] == 0;
    }
    if (!any) {
        if (VLIBCErrGet() == 0)
            VLIB_ERR(VELM_ERR_SHARE_NOT_FOUND);
        return -1;
    }
    CopyDestsReset(d);
    if (d.placesFailed || VELMShareDBDump(db.p) != 0 || places.Commit() != 0) {
        places.Abort();
        Undo(d, db.p);
        d.places = nullptr;
        return -1;
    }
    d.places = nullptr;
    VELMShareDBClose(db.p);
    db.p = nullptr;
    return lock.Release();
}

void RemoveInBackground(Deletion &d)
{
    std::string prog = vlib::rooted(kRm);
    std::vector<std::string> hosts;
    for (const std::string &path : d.aside)
        if (!path.empty())
            hosts.push_back(vlib::HostPath(path));
    if (hosts.empty())
        return;
    std::vector<char *> argv = {const_cast<char *>(prog.c_str()), const_cast<char *>("-rf")};
    for (std::string &h : hosts)
        argv.push_back(const_cast<char *>(h.c_str()));
    argv.push_back(nullptr);
    if (VLIBCExecv(prog.c_str(), argv.data(), 0) < 0) {
        VLOG_ERR("Remove shares failed. errno=%d/%m", errno);
        VLIB_ERR(VELM_ERR_SHARE_CLEAN);
        VLIBCMResultSetPluginError(d.pResult);
    }
}

int Run(Deletion &d, const char *const *rgszNames)
{
    if (ShareCutOffCheck() != 0 || !Lookup(d, rgszNames))
        return -1;
    if (VLIBPluginInit("share", "share_delete", &d.ctx.plugin) != 0) {
        VLOG_ERR("Fail to do plugin init[0x%04X %s:%d]", VLIBCErrGet(), VLIBCErrFileGet(), VLIBCErrLineGet());
        VLIBPluginExit(&d.ctx.plugin);
        return -1;
    }
    d.ctx.rgCodes = d.Codes();
    if (SharePluginDeleteAction(VLIB_PLUGIN_STAGE_PRE, &d.ctx) != 0)
        VLOG_ERR("Fail to execute share plugin (PRE)");
    int rc = CopyDestsRead(d) && DeleteAll(d) == 0 ? 0 : -1;
    if (rc == 0)
        Told(d);
    if (rc == 0 && !d.ctx.cleanData)
        KeptDataLock(d);
    if (rc == 0)
        RemoveInBackground(d);
    for (int i = 0; i < d.ctx.count; i++)
        KeysSettle(d, i, rc != 0 || d.Codes()[i] != 0);
    bool anyDeleted = false;
    for (int i = 0; i < d.ctx.count; i++)
        anyDeleted = anyDeleted || d.Codes()[i] == 0;
    rc = rc == 0 && anyDeleted && VLIBCMResultPluginSuccess(d.pResult) ? 0 : -1;
    ErrKeep keep;
    d.ctx.result = rc;
    if (SharePluginDeleteAction(VLIB_PLUGIN_STAGE_POST, &d.ctx) != 0)
        VLOG_ERR("Fail to execute share plugin (POST)");
    if (VLIBPluginExit(&d.ctx.plugin) != 0)
        VLOG_ERR("Fail to do plugin exit[0x%04X %s:%d]", VLIBCErrGet(), VLIBCErrFileGet(), VLIBCErrLineGet());
    return rc;
}

}  // namespace

int VELMShareDelete(const char *const *rgszNames, int count, int cleanData, VLIB_MRESULT **ppResult)
{
    if (!rgszNames || count < 0 || !ppResult || !*ppResult) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    if (count == 0)
        return 0;
    try {
        Deletion d;
        d.pResult = VLIBCMResultInit(*ppResult, count, kNotProcessed);
        if (!d.pResult)
            return -1;
        *ppResult = d.pResult;
        d.ctx.count = count;
        d.ctx.cleanData = cleanData == 1 ? 1 : 0;
        d.ctx.rgpShares = static_cast<PVELMSHARE *>(calloc((size_t)count, sizeof(PVELMSHARE)));
        if (!d.ctx.rgpShares) {
            VLIB_ERR(VLIB_ERR_NO_MEMORY);
            return -1;
        }
        d.aside.resize((size_t)count);
        d.keys.resize((size_t)count);
        d.store.resize((size_t)count);
        d.wasMounted.resize((size_t)count);
        d.paused.resize((size_t)count);
        return Run(d, rgszNames);
    } catch (const std::bad_alloc &) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return -1;
    }
}
