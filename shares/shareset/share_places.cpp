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

SharePlaces::SharePlaces()
{
    const std::string journal = vlib::rooted(kJournal);
    /* A change cut off earlier is put back first; the share database may hold what it had
     * stored of it, so it is read from smb.conf, as put back, again. */
    int recovered = VLIBCChangeSetRecover(journal.c_str(), kLockRequest, kLockTimeout);
    if (recovered < 0) {
        VLOG_ERR("Cannot put back the change of the shares cut off [0x%04X]", VLIBCErrGet());
        return;
    }
    set_ = VLIBCChangeSetBegin(journal.c_str(), kLockRequest, kLockTimeout);
    if (set_ && recovered == 1 && VELMShareDBRebuild() != 0) {
        VLOG_ERR("Cannot read the shares again after a change cut off [0x%04X]", VLIBCErrGet());
        Abort();
        return;
    }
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
