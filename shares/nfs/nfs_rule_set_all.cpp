/*
 * Sets a folder's rules in the export table and, where NfsMapKeeps says so, in the exports map
 * under the folder's key; a null list removes them from both.
 */
#include <new>
#include <string>

#include "nfs_int.hpp"
#include "vlib/error.h"
#include "vlib/log.h"
#include "vlib/root.h"

/* Both tables change, or neither: the disk's key is known before the first is written, and
 * the first is put back when the second cannot follow. */
static int SetAll(const char *szPath, const VELMNFSRULELIST *pList)
{
    // Held across both writes. The lock each write takes for itself nests inside this one, so no
    // other writer gets in between.
    velm::NfsTableLock lock;
    if (!lock.Held())
        return -1;
    const std::string exports = vlib::rooted(VELM_NFS_EXPORTS);
    std::string key;
    if (velm::NfsMapKeeps(szPath) && velm::NfsMapKey(szPath, key) < 0)
        return -1;
    // Read in extended form so that a rollback also restores flavors and the insecure setting. It
    // stays null if the folder had no rules, and the rollback then removes the new ones.
    VELMNFSRULELIST *pOld = nullptr;
    if (!key.empty() && VELMNFSExtRuleGet(exports.c_str(), szPath, &pOld) < 0)
        return -1;
    int rc = VELMNFSRuleSet(exports.c_str(), szPath, pList);
    if (rc == 0 && !key.empty() && VELMNFSRuleSet(vlib::rooted(VELM_NFS_EXPORTS_MAP).c_str(), key.c_str(), pList) < 0) {
        rc = -1;
        // The rollback may set an error of its own, so the one that caused it is saved here and
        // restored afterwards.
        int code = VLIBCErrGet(), line = VLIBCErrLineGet();
        const char *szFile = VLIBCErrFileGet();
        if (VELMNFSExtRuleSet(exports.c_str(), szPath, pOld) != 0)
            VLOG_ERR("Failed to put the rules of %s back in %s", szPath, exports.c_str());
        VLIBCErrSetEx(code, szFile, line);
    }
    VELMNFSExtRuleListFree(pOld);
    return rc;
}

int VELMNFSRuleSetAll(const char *szPath, const VELMNFSRULELIST *pList)
{
    if (!szPath) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    try {
        return SetAll(szPath, pList);
    } catch (const std::bad_alloc &) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return -1;
    }
}
