#include <unistd.h>

#include "nfs/nfs_int.hpp"
#include "share/share_int.hpp"
#include "shareset_int.hpp"
#include "velm/nfs.h"
#include "velm/share_recycle.h"
#include "vlib/filelock.h"
#include "vlib/log.h"
#include "vlib/root.h"
#include "vlib/velminfo.h"

namespace velm::shareset {

namespace {

constexpr const char *kJournal = "/etc/.share.journal";
constexpr unsigned kLockRequest =
    VLIB_LOCK_VELMINFO | velm::kLockSmb | velm::kLockExports | VLIB_FILE_LOCK_EX | VLIB_FILE_LOCK_NB;
constexpr int kLockTimeout = 5;

}  // namespace

/* The share database may hold what the change had stored: before the change is put back
 * it is marked as reflecting no smb.conf, so that the next open reads smb.conf, as put back,
 * again (and goes on trying until it can). */
int ShareCutOffRecover()
{
    velm::ShareLock lock(true);
    if (!lock.Held())
        return -1;
    velm::ShareDBHolder db;
    if (VELMShareDBOpen(&db.p, velm::ShareDBPath().c_str()) < 0) {
        VLOG_ERR("Cannot mark the shares to be read again after a change cut off [0x%04X]", VLIBCErrGet());
        return -1;
    }
    velm::ShareDBSyncTimeClear(db.p->pDb);
    VELMShareDBClose(db.p);
    db.p = nullptr;
    VLIB_CHANGE_SET *pSet = VLIBCChangeSetBegin(vlib::rooted(kJournal).c_str(), kLockRequest, kLockTimeout);
    if (!pSet || VLIBCChangeSetCommit(pSet) != 0) {
        VLOG_ERR("Cannot put back the change of the shares cut off [0x%04X]", VLIBCErrGet());
        return -1;
    }
    return lock.Release();
}

int ShareCutOffCheck()
{
    if (access(vlib::rooted(kJournal).c_str(), F_OK) != 0)
        return 0;
    return ShareCutOffRecover();
}

SharePlaces::SharePlaces()
{
    if (ShareCutOffCheck() != 0)
        return;
    set_ = VLIBCChangeSetBegin(vlib::rooted(kJournal).c_str(), kLockRequest, kLockTimeout);
    if (!set_) {
        VLOG_ERR("Cannot begin the change of the shares [0x%04X %s:%d]", VLIBCErrGet(), VLIBCErrFileGet(),
                 VLIBCErrLineGet());
        return;
    }
    for (const std::string &file : {velm::SmbConfPath(), vlib::rooted(VELM_NFS_EXPORTS),
                                    vlib::rooted(VELM_NFS_EXPORTS_MAP), vlib::rooted(VLIB_VELMINFO_CONF),
                                    vlib::rooted(VELM_SHARE_MAP)}) {
        if (VLIBCChangeSetRoute(set_, file.c_str()) != 0) {
            Abort();
            return;
        }
    }
}

int SharePlaces::Commit()
{
    VLIB_CHANGE_SET *pSet = set_;
    set_ = nullptr;
    if (pSet && VLIBCChangeSetCommit(pSet) == 0)
        return 0;
    VLOG_ERR("The change of the shares is put back [0x%04X %s:%d]", VLIBCErrGet(), VLIBCErrFileGet(),
             VLIBCErrLineGet());
    return -1;
}

void SharePlaces::Abort()
{
    VLIB_CHANGE_SET *pSet = set_;
    set_ = nullptr;
    if (pSet) {
        ErrKeep keep;
        if (VLIBCChangeSetAbort(pSet) != 0)
            VLOG_ERR("The change of the shares could not be put back whole: the next share change finishes it");
    }
}

}  // namespace velm::shareset
