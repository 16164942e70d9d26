#include <stdio.h>
#include <string.h>

#include <new>
#include <string>

#include "nfs_int.hpp"
#include "vlib/error.h"
#include "vlib/log.h"
#include "vlib/root.h"

static int ChangePath(const char *szTable, const char *szOld, const char *szNew)
{
    VELMNFSRULELIST *pList = nullptr;
    int found = VELMNFSExtRuleGet(szTable, szOld, &pList);
    if (found < 0) {
        VLOG_ERR("Failed to get NFS rule by %s", szOld);
        return -1;
    }
    if (found == 0)
        return 0;
    snprintf(pList->szPath, sizeof(pList->szPath), "%s", szNew);
    std::string key;
    int rc = VELMNFSExtRuleSet(vlib::rooted(VELM_NFS_EXPORTS).c_str(), szOld, pList);
    if (rc == 0 && velm::NfsMapKeeps(szOld)) {
        rc = velm::NfsMapKey(szOld, key);
        if (rc == 0)
            rc = VELMNFSExtRuleSet(vlib::rooted(VELM_NFS_EXPORTS_MAP).c_str(), key.c_str(), pList);
    }
    if (rc < 0)
        VLOG_ERR("Failed to set path NFS rule from %s to %s", szOld, szNew);
    VELMNFSExtRuleListFree(pList);
    return rc;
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
