/*
 * Runs one ADS join through the outside tool and writes the configuration keys only after it
 * succeeded, so a join that fails changes none of them here.
 */
#include "join_int.hpp"
#include "vlib/log.h"

int WINIAdsJoinSetConf(const VELMWINJOIN *pJoin, int signing)
{
    VLIB_CHECK_ARG(nullptr != pJoin, -1);
    int ret = WINICheckAndJoinDomain(pJoin, 1, signing);
    if (ret != 0) {
        VLOG_ERR("check and join failed (%d) (%d)", ret, signing);
        return -1;
    }
    ret = ErrWINISmbConfModify1(pJoin, 1, signing);
    if (ret != 0) {
        VLOG_ERR("modify configuration failed (%d)", ret);
        // Set only here, because WINICheckAndJoinDomain records its own state when the join tool
        // fails.
        VELMWinState1Set("WINIAdsJoinSetConf", velm::kErrSystem);
        return -1;
    }
    return 0;
}
