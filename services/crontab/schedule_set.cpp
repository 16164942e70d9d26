/*
 * Stores a schedule in the crontab and signals crond afterwards, but only if the write succeeded.
 */
#include <syslog.h>

#include <string>

#include "crontab_int.hpp"
#include "services_int.hpp"
#include "vlib/log.h"

int VELMScheduleSet(const VELMSCHEDULE *pSchedule, int appendFlag)
{
    if (!pSchedule) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        VLIBCLog(LOG_ERR, "%s(%d): PVELMSCHEDULE is NULL", __func__, __LINE__);
        return -1;
    }
    // The crontab lock is already released when this returns.
    if (VELMScheduleSetNoHup(pSchedule, appendFlag) < 0)
        return -1;
    velm::CrondReload();
    return 0;
}
