/*
 * Removes a command's schedule line without signalling crond.
 */
#include <syslog.h>

#include "crontab_int.hpp"
#include "services_int.hpp"
#include "vlib/log.h"

int VELMScheduleRemoveNoHup(const char *szCommand)
{
    if (!szCommand) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    // A null new line makes the edit a removal; finding no match also succeeds.
    if (velm::ScheduleLineEdit(szCommand, nullptr, false) < 0) {
        VLIBCLog(LOG_ERR, "%s(%d): fail to remove schedule to /etc/crontab", __func__, __LINE__);
        return -1;
    }
    return 0;
}
