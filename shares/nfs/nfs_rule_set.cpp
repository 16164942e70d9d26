/*
 * Writes plain rules by converting them to a temporary extended list; a null list skips the
 * conversion and removes the entries.
 */
#include "nfs_int.hpp"
#include "vlib/log.h"

int VELMNFSRuleSet(const char *szTable, const char *szPath, const VELMNFSRULELIST *pList)
{
    if (!pList)
        return VELMNFSExtRuleSet(szTable, szPath, nullptr);
    VELMNFSRULELIST *pExt = nullptr;
    if (VELMNFSMapRuleToExtRule(pList, &pExt) < 0) {
        VLOG_ERR("VELMNFSMapRuleToExtRule faild");
        return -1;
    }
    // The result is kept so that the temporary list is freed on success and failure alike.
    int rc = VELMNFSExtRuleSet(szTable, szPath, pExt);
    VELMNFSExtRuleListFree(pExt);
    return rc;
}
