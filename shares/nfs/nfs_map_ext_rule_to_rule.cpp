/*
 * Builds a plain rule list from an extended one, in the same order and with the source left
 * unchanged; the caller owns the result.
 */
#include "nfs_int.hpp"
#include "vlib/error.h"
#include "vlib/log.h"

int VELMNFSMapExtRuleToRule(const VELMNFSRULELIST *pExtList, VELMNFSRULELIST **ppList)
{
    if (!pExtList || !ppList) {
        VLOG_ERR("Bad paramters");
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    // The insecure setting and the security flavors are not carried over, so converting back
    // cannot restore them.
    return velm::NfsMapChain<VELMNFSRULE>(pExtList->szPath, pExtList->pExtRule, ppList,
                                         [](const VELMNFSEXTRULE &e, VELMNFSRULE &r) {
                                             r.privilege = e.privilege;
                                             r.squash = e.squash;
                                             r.async = e.async;
                                         });
}
