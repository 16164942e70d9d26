/*
 * Reads a folder's rules in extended form, converts them to plain ones and frees the extended
 * list, whether or not the conversion worked.
 */
#include "nfs_int.hpp"
#include "vlib/error.h"
#include "vlib/log.h"

int VELMNFSRuleGet(const char *szTable, const char *szPath, VELMNFSRULELIST **ppList)
{
    if (!ppList || !velm::NfsPathOk(szPath)) {
        VLOG_ERR("Bad paramters: szTargetPath=%s", szPath ? szPath : "(null)");
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    VELMNFSRULELIST *pExt = nullptr;
    int found = VELMNFSExtRuleGet(szTable, szPath, &pExt);
    // Neither 0 nor -1 comes with a list, so there is nothing to free here.
    if (found <= 0)
        return found;
    int rc = VELMNFSMapExtRuleToRule(pExt, ppList);
    VELMNFSExtRuleListFree(pExt);
    if (rc < 0) {
        VLOG_ERR("VELMNFSMapExtRuleToRule faild");
        return -1;
    }
    return 1;
}
