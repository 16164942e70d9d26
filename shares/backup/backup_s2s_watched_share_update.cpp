/*
 * Brings the share-to-share backup in line with a changed share. Update compares the watched paths
 * of the old and new settings: a difference runs the removal tool and then the add tool, while
 * equal paths leave only a change of the auto-decrypt bit to pass on through the sync tool. Where
 * support, a tool or the old name is missing, nothing runs and the result is 0.
 */
#include <string.h>
#include <syslog.h>

#include <new>
#include <string>

#include "backup_int.hpp"
#include "velm/backup.h"
#include "velm/share_encrypt.h"
#include "vlib/error.h"
#include "vlib/log.h"

namespace {

/* The path the backup watches: the share's folder, or the store of an encrypted share.
 * False when it cannot be told. */
bool ComparedPath(const VELMSHARE *pShare, std::string &path)
{
    if (!(pShare->status & VELM_SHARE_STATUS_ENCRYPTED)) {
        path = pShare->szPath ? pShare->szPath : "";
        return !path.empty();
    }
    char szStore[4095];
    if (!pShare->szPath || VELMShareEncStorePathGet(pShare->szPath, szStore, sizeof(szStore)) != 0) {
        VLIBCLog(LOG_ERR, "get encpath [%s] failed.", pShare->szName ? pShare->szName : "");
        return false;
    }
    path = szStore;
    return true;
}

int Update(const VELMSHARE *pOld, const VELMSHARE *pNew)
{
    if (!velm::S2sSupported() || !pOld->szName || !pOld->szName[0] ||
        !velm::S2sToolExists(velm::kS2sRemove) || !velm::S2sToolExists(velm::kS2sAdd) ||
        !velm::S2sToolExists(velm::kS2sSync))
        return 0;
    std::string oldPath, newPath;
    bool known = ComparedPath(pOld, oldPath);
    // The call stands left of && so that the new path is looked up, and its failure logged, even
    // when the old one failed.
    known = ComparedPath(pNew, newPath) && known;
    // An unknown path counts as a change. A share at /volume1/a that becomes encrypted is compared
    // as /volume1/a before and as its store after, so differing paths register it anew even with
    // szPath unchanged.
    if (!known || oldPath != newPath) {
        int ret = velm::S2sRun(velm::kS2sRemove, pOld->szName, pOld->szPath,
                               velm::S2sEncFlag(pOld), "0");
        if (ret < 0) {
            VLOG_ERR("Failed to remove S2S fake shares. shareName:[%s]  ret:[%d]", pOld->szName,
                     ret);
            return -1;
        }
        ret = velm::S2sRun(velm::kS2sAdd, pOld->szName, pNew->szName, pNew->szPath,
                           velm::S2sEncFlag(pNew));
        if (ret < 0) {
            VLOG_ERR("Failed to create S2S fake shares. shareName:[%s]  ret:[%d]", pNew->szName,
                     ret);
            return -1;
        }
        return 0;
    }
    if ((pOld->status & VELM_SHARE_STATUS_AUTODECRYPT) !=
        (pNew->status & VELM_SHARE_STATUS_AUTODECRYPT)) {
        int ret = velm::S2sRun(velm::kS2sSync, pNew->szName, nullptr, nullptr, nullptr);
        if (ret < 0) {
            VLOG_ERR("Sync AutoMount-changed share error. shareName:[%s]  ret:[%d]", pNew->szName,
                     ret);
            return -1;
        }
    }
    return 0;
}

}  // namespace

int VELMBackupS2sWatchedShareUpdate(const VELMSHARE *pOld, const VELMSHARE *pNew)
{
    if (!pOld || !pNew) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    try {
        return Update(pOld, pNew);
    } catch (const std::bad_alloc &) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return -1;
    }
}
