// The NTP setting follows the move from ntpdate to the NTP daemon.
#include "step_key_rename.hpp"
#include "step_log.hpp"
#include "updt/steps.h"

int UpdateNtpToNtpd(void)
{
    int ret = steps::InfoKeyRename("run_ntpdate", "run_ntpd", "");
    STEP_LOG(ret ? LOG_ERR : LOG_INFO, "updater: %s, err=%d", __func__, ret);
    return ret;
}
