#include <stdio.h>
#include <string.h>

#include <new>
#include <string>

#include "nfs_int.hpp"
#include "vlib/error.h"
#include "vlib/log.h"
#include "vlib/root.h"

/* The rules of the old path go to the new one, and whatever stood at the new path before
 * goes with them: the folder there is exported only as the moved rules say. */
static int ChangePath(const char *szTable, const char *szOld, const char *szNew)
{
    velm::NfsTableLock lock;
    if (!lock.Held())
        return -1;
    VELMNFSRULELIST *pList = nullptr;
    int found = VELMNFSExtRuleGet(szTable, szOld, &pList);
    if (found < 0) {
        VLOG_ERR("Failed to get NFS rule by %s", szOld);
        return -1;
    }
    if (found == 0)
        return 0;
    snprintf(pList->szPath, sizeof(pList->szPath), "%s", szNew);
    int rc = velm::NfsTableRewrite(vlib::rooted(VELM_NFS_EXPORTS).c_str(), {szOld, szNew}, szOld, pList);
    if (rc == 0 && velm::NfsMapKeeps(szOld)) {
        std::string oldKey, newKey;
        rc = velm::NfsMapKey(szOld, oldKey) == 0 && velm::NfsMapKey(szNew, newKey) == 0
                 ? velm::NfsTableRewrite(vlib::rooted(VELM_NFS_EXPORTS_MAP).c_str(), {oldKey, newKey},
                                         oldKey.c_str(), pList)
                 : -1;
    }
    if (rc < 0)
        VLOG_ERR("Failed to set path NFS rule from %s to %s", szOld, szNew);
    VELMNFSExtRuleListFree(pList);
    return lock.Release() == 0 ? rc : -1;
}

int VELMNFSRuleChangePath(const char *szTable, const char *szOldPath, const char *szNewPath)
{
    if (!szTable || !velm::NfsPathOk(szOldPath) || !velm::NfsPathOk(szNewPath)) {
        VLOG_ERR("Bad Parameters");
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    try {
        return ChangePath(szTable, szOldPath, szNewPath);
    } catch (const std::bad_alloc &) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return -1;
    }
}
