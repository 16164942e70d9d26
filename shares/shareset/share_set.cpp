#include <string.h>
#include <unistd.h>

#include "recycle/recycle_int.hpp"
#include "share_set_int.hpp"
#include "velm/backup.h"
#include "velm/index.h"
#include "velm/nfs.h"
#include "velm/share_recycle.h"
#include "vlib/log.h"
#include "vlib/root.h"
#include "vlib/unicode.h"
#include "vlib/velminfo.h"

using namespace velm::shareset;
using velm::ShareLock;

namespace {

struct IndexState {
    bool switchedOff = false;
    bool paused = false;
    bool newlyOn = false;
};

bool Has(const VELMSHARE *p, unsigned bit)
{
    return p && (p->status & bit);
}

/* A new name must not be a disk's section of the share map, which the share's own
 * section would overwrite. */
bool NameFreeInMap(const char *szOldName, const char *szName)
{
    const std::string map = vlib::rooted(VELM_SHARE_MAP);
    if ((szOldName && VLIBCUnicodeUTF8StrCaseCmp(szOldName, szName) == 0) || access(map.c_str(), F_OK) != 0)
        return true;
    if (velm::recycle::MapSectionOfDisk(map.c_str(), szName) == 0)
        return true;
    VLOG_ERR("share name [%s] names a disk's section of the share map, refused", szName);
    VLIB_ERR(VELM_ERR_SHARE_EXISTS);
    return false;
}

/* A comment the file server would show otherwise than this system reads it back is refused,
 * unless it is the one the share already has (read from smb.conf as it stands). */
bool CommentHeld(const VELMSHARE *pReq, const VELMSHARE *pOld)
{
    const char *c = pReq->szComment ? pReq->szComment : "";
    if (velm::ShareCommentIsHeld(c) || (pOld && pOld->szComment && strcmp(pOld->szComment, c) == 0))
        return true;
    VLOG_ERR("share [%s] has a comment the file server reads otherwise (white space at its ends or in a run, "
             "a backslash at its end, or double quotes around it), refused.",
             pReq->szName);
    VLIB_ERR(VLIB_ERR_BAD_PARAM);
    return false;
}

int Validate(const char *szOldName, PVELMSHARE pReq, RecordHolder &old, IndexState &idx)
{
    if (!pReq || !pReq->szName || !pReq->szPath) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    if (!BlVLIBIsShareName(pReq->szName)) {
        VLOG_ERR("Bad BlVLIBIsShareName with %s", pReq->szName);
        VLIB_ERR(VELM_ERR_SHARE_NAME);
        return -1;
    }
    if (!PathIsCanonical(pReq->szPath, true) || !velm::ShareRecordIsWritable(*pReq) ||
        !NameFreeInMap(szOldName, pReq->szName))
        return -1;
    if (szOldName) {
        if (VELMShareGet(szOldName, &old.p) != 0)
            return -1;
        if (!PathIsCanonical(old.p->szPath, true) || !ShareVolumeWritableCheck(pReq->szPath) ||
            !ShareVolumeWritableCheck(old.p->szPath))
            return -1;
    }
    if (!CommentHeld(pReq, old.p))
        return -1;
    idx.newlyOn = Has(pReq, VELM_SHARE_STATUS_FILEINDEX) && !Has(old.p, VELM_SHARE_STATUS_FILEINDEX);
    if (idx.newlyOn) {
        int enough = VELMFileIndexIsSpaceEnough(pReq->szPath);
        if (enough < 0)
            return -1;
        if (enough == 0) {
            VLIB_ERR(VLIB_ERR_WRITE);
            return -1;
        }
    }
    if (Has(old.p, VELM_SHARE_STATUS_FILEINDEX)) {
        if (!Has(pReq, VELM_SHARE_STATUS_FILEINDEX)) {
            ErrKeep keep;
            idx.switchedOff = VELMShareFindexSet(VELM_FINDEX_ACTION_REMOVE, szOldName) == 0;
        } else if (!ShareStatusIsLocked(old.p->status)) {
            ErrKeep keep;
            idx.paused = VELMFileIndexNotify(szOldName, 1) >= 0;
        }
    }
    return 0;
}

/* The keys of the two names: a new name must be free unless it is the old one in other
 * letters; the old one must exist. */
int NamesCheck(PVELMSHAREDB pDb, const char *szOldName, PVELMSHARE pReq)
{
    std::string newKey, oldKey;
    if (!velm::ShareKey(pReq->szName, newKey) || (szOldName && !velm::ShareKey(szOldName, oldKey)))
        return -1;
    bool sameName = szOldName && VLIBCUnicodeUTF8StrCaseCmp(szOldName, pReq->szName) == 0;
    bool newExists = VELMShareDBCheckExists(pDb, newKey.c_str(), newKey.size(), nullptr, 0) == 1;
    if (!sameName && newExists) {
        VLIB_ERR(VELM_ERR_SHARE_EXISTS);
        return -1;
    }
    if ((sameName && !newExists) ||
        (szOldName && VELMShareDBCheckExists(pDb, oldKey.c_str(), oldKey.size(), nullptr, 0) != 1)) {
        VLIB_ERR(VELM_ERR_SHARE_NOT_FOUND);
        return -1;
    }
    pReq->status |= VELMShareNameAttrGet(pReq->szName);
    return 0;
}

/* A new share's folder is exported only as its own rules will say: entries a folder at
 * its path left in the NFS table go. */
int NfsLeftoversClear(const char *szPath)
{
    if (!VLIBCConfSupportCheck("supportNFS") ||
        VELMNFSRuleRemove(vlib::rooted(VELM_NFS_EXPORTS).c_str(), szPath) == 0)
        return 0;
    VLOG_ERR("Failed to remove the rule of path: %s", szPath);
    return -1;
}

/* A creation that could not be made whole leaves no record: the database reads smb.conf,
 * put back, again. */
void ShareCreateUndo(PVELMSHAREDB pDb, const VELMSHARE &req)
{
    ErrKeep keep;
    std::string key;
    if (velm::ShareKey(req.szName, key) &&
        VELMShareDBCheckExists(pDb, key.c_str(), key.size(), nullptr, 0) == 1 &&
        VELMShareDBDelete(pDb, req.szName) != 0)
        VLOG_ERR("Failed to remove the record of share %s", req.szName);
    velm::ShareDBSyncTimeClear(pDb->pDb);
}

/* The change of an existing share, its places (and acts) put back whole when it fails, or
 * kept whole (following the new record) when a step after its data arrived failed. A change
 * that cannot be recorded as made is put back whole, its data with it. */
int ChangeLocked(ShareChange &c, SharePlaces &places)
{
    if (ShareChangeRun(c) == 0 && ShareDataComplete(c, places) == 0 && places.Commit() == 0) {
        ShareServiceFollow(c);
        return 0;
    }
    {
        ErrKeep keep;
        if (c.oldDataGone)
            c.oldDataGone = places.Commit() == 0;
        places.Abort();
    }
    if (!c.pDb)
        c.pDb = VELMShareDBOpenDefault();
    if (c.pDb)
        ShareChangeUndo(c);
    else
        VLOG_ERR("Cannot open the share database to put share %s back", c.szOldName);
    if (c.oldDataGone)
        ShareServiceFollow(c);
    return -1;
}

/* A lock or an unlock saves its state only onto the share it acted on: still encrypted at
 * the path whose store it mounted or unmounted, and not locked or unlocked by another caller
 * meanwhile (its store would stay mounted, or be recorded mounted, elsewhere). */
bool LockStateStands(const VELMSHARE &stored, const ShareBits &bits)
{
    if (!bits.szPath)
        return true;
    const unsigned from = bits.on ? VELM_SHARE_ENC_MOUNTED : VELM_SHARE_ENC_LOCKED;
    if (!(stored.status & VELM_SHARE_STATUS_ENCRYPTED) || strcmp(stored.szPath, bits.szPath) != 0) {
        VLOG_ERR("share %s is no longer encrypted at %s: its lock state there is not saved", stored.szName,
                 bits.szPath);
        VLIB_ERR(VELM_ERR_SHARE_NOT_FOUND);
        return false;
    }
    if ((stored.status & VELM_SHARE_ENC_MASK) != from) {
        VLOG_ERR("share %s was %s by another caller meanwhile", stored.szName, bits.on ? "locked" : "unlocked");
        VLIB_ERR(VLIB_ERR_LOCK_BUSY);
        return false;
    }
    return true;
}

/* Under the locks of every place that names shares: the creation or the change, smb.conf
 * and the maps, as one change. With pBits the request is the stored record as it stands now
 * with only those bits changed (into fresh). */
int Locked(const char *szOldName, PVELMSHARE pReq, const VELMCOPYARGS *pArgs, RecordHolder &oldDb,
           const ShareBits *pBits, RecordHolder &fresh, bool &remount)
{
    SharePlaces places;
    if (!places.Held())
        return -1;
    ShareLock lock(true);
    if (!lock.Held())
        return -1;
    ShareChange c;
    c.places = &places;
    c.szOldName = szOldName;
    c.pReq = pReq;
    c.pArgs = pArgs;
    c.pDb = VELMShareDBOpenDefault();
    if (!c.pDb) {
        velm::ShareDBOpenFailed();
        return -1;
    }
    if (pBits) {
        if (VELMShareDBGet(c.pDb, szOldName, &fresh.p) != 0 || !LockStateStands(*fresh.p, *pBits))
            return -1;
        fresh.p->status = pBits->on ? fresh.p->status | pBits->bits : fresh.p->status & ~pBits->bits;
        if (pBits->lenEncKey)
            fresh.p->lenEncKey = pBits->lenEncKey;
        c.pReq = pReq = fresh.p;
    }
    if (NamesCheck(c.pDb, szOldName, pReq) != 0)
        return -1;
    if (!szOldName) {
        if (ShareCreateRun(c.pDb, pReq) != 0 || NfsLeftoversClear(pReq->szPath) != 0 ||
            VELMShareDBDump(c.pDb) != 0 || ShareMapsFollow(nullptr, *pReq) != 0 ||
            places.Commit() != 0) {
            ErrKeep keep;
            places.Abort();
            ShareCreateUndo(c.pDb, *pReq);
            return -1;
        }
    } else {
        if (ChangeLocked(c, places) != 0)
            return -1;
        remount = c.relocked && (pReq->status & VELM_SHARE_STATUS_AUTODECRYPT);
        oldDb.p = c.oldDb.p;
        c.oldDb.p = nullptr;
    }
    VELMShareDBClose(c.pDb);
    c.pDb = nullptr;
    return lock.Release();
}

void AfterSuccess(const char *szOldName, const VELMSHARE &req, const VELMSHARE *pOld, const IndexState &idx)
{
    ErrKeep keep;
    if (pOld && VELMBackupS2sWatchedShareUpdate(pOld, &req) != 0)
        VLOG_ERR("Failed to update S2S watched share. remove share:[%s], add share:[%s]", pOld->szName,
                 req.szName);
    bool locked = ShareStatusIsLocked(req.status);
    if (idx.newlyOn && !locked)
        VELMShareFindexSet(VELM_FINDEX_ACTION_BUILD, req.szName);
    if (pOld && idx.paused && !locked)
        VELMFileIndexNotify(req.szName, 0);
    if (Has(&req, VELM_SHARE_STATUS_ACL) && !Has(pOld, VELM_SHARE_STATUS_ACL))
        AclToolAt("-set-share-default-perm", {vlib::HostPath(req.szPath)});
    if (!pOld || !Has(&req, VELM_SHARE_STATUS_MEDIAINDEX))
        return;
    char szOld[64], szNew[64];
    if (VELMShareVolPathGet(pOld->szPath, szOld, sizeof(szOld)) != 0 ||
        VELMShareVolPathGet(req.szPath, szNew, sizeof(szNew)) != 0)
        VLOG_ERR("Illegal path old:[%s], new:[%s]", pOld->szPath, req.szPath);
    else if (strcmp(szOld, szNew) != 0)
        VELMMediaIndexAdd(req.szPath, nullptr, 3);
    (void)szOldName;
}

void IndexRestore(const char *szOldName, const IndexState &idx)
{
    ErrKeep keep;
    if (idx.switchedOff)
        VELMShareFindexSet(VELM_FINDEX_ACTION_BUILD, szOldName);
    else if (idx.paused)
        VELMFileIndexNotify(szOldName, 0);
}

/* The change of VELMShareSet; with pBits, of those bits of the stored share szOldName. */
int SetRun(const char *szOldName, PVELMSHARE pShare, const VELMCOPYARGS *pArgs, const ShareBits *pBits)
{
    try {
        RecordHolder old;
        IndexState idx;
        if (ShareCutOffCheck() != 0 || Validate(szOldName, pShare, old, idx) != 0)
            return -1;
        PVELMSHAREPLUGIN pPlugin = SharePluginInit(old.p, pShare);
        if (!pPlugin) {
            IndexRestore(szOldName, idx);
            return -1;
        }
        old.p = nullptr;
        if (SharePluginAction(VLIB_PLUGIN_STAGE_PRE, pPlugin) != 0)
            VLOG_ERR("Fail to execute share plugin (PRE)");
        RecordHolder oldDb, fresh;
        bool remount = false;
        int rc = Locked(szOldName, pShare, pArgs, oldDb, pBits, fresh, remount);
        if (remount)
            ShareStoreRemount(pShare->szName);
        if (rc == 0)
            AfterSuccess(szOldName, fresh.p ? *fresh.p : *pShare, oldDb.p, idx);
        ErrKeep keep;
        pPlugin->result = rc;
        if (SharePluginAction(VLIB_PLUGIN_STAGE_POST, pPlugin) != 0)
            VLOG_ERR("Fail to execute share plugin (POST)");
        SharePluginExit(pPlugin);
        if (rc != 0)
            IndexRestore(szOldName, idx);
        return rc;
    } catch (const std::bad_alloc &) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return -1;
    }
}

}  // namespace

int velm::shareset::ShareStatusBitsSet(const char *szName, unsigned bits, bool on)
{
    RecordHolder share;
    if (VELMShareGet(szName, &share.p) != 0)
        return -1;
    const ShareBits change = {bits, on};
    share.p->status = on ? share.p->status | bits : share.p->status & ~bits;
    return SetRun(szName, share.p, nullptr, &change);
}

int velm::shareset::ShareLockStateSave(const char *szName, const VELMSHARE &acted)
{
    RecordHolder share;
    share.p = VELMShareAlloc(&acted);
    if (!share.p)
        return -1;
    ShareBits change = {VELM_SHARE_STATUS_LOCKED, (acted.status & VELM_SHARE_STATUS_LOCKED) != 0};
    change.szPath = share.p->szPath;
    change.lenEncKey = acted.lenEncKey;
    return SetRun(szName, share.p, nullptr, &change);
}

int VELMShareSet(const char *szOldName, PVELMSHARE pShare, const struct _tag_VELMCOPYARGS *pArgs)
{
    return SetRun(szOldName, pShare, pArgs, nullptr);
}
