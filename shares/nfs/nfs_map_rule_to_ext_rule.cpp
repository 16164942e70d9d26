/*
 * Builds an extended rule list from a plain one, in the same order; the caller owns the result and
 * the source is left unchanged.
 */
#include "nfs_int.hpp"
#include "vlib/error.h"
#include "vlib/log.h"

int VELMNFSMapRuleToExtRule(const VELMNFSRULELIST *pList, VELMNFSRULELIST **ppExtList)
{
    if (!pList || !ppExtList) {
        VLOG_ERR("Bad paramters");
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    return velm::NfsMapChain<VELMNFSEXTRULE>(pList->szPath, pList->pRule, ppExtList,
                                            [](const VELMNFSRULE &r, VELMNFSEXTRULE &e) {
                                                e.privilege = r.privilege;
                                                e.squash = r.squash;
                                                e.async = r.async;
                                                // Plain rules name no flavor, so sys is chosen for
                                                // them. The insecure and krb5 fields keep the zero
                                                // that calloc gave.
                                                e.sys = 1;
                                            });
}
