/*
 * Builds a crontab line from a schedule and replaces the command's line with it, or appends it
 * when appendFlag is set, without signalling crond.
 */
#include <syslog.h>

#include <string>

#include "crontab_int.hpp"
#include "services_int.hpp"
#include "vlib/log.h"

int VELMScheduleSetNoHup(const VELMSCHEDULE *pSchedule, int appendFlag)
{
    if (!pSchedule) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        VLIBCLog(LOG_ERR, "%s(%d): PVELMSCHEDULE is NULL", __func__, __LINE__);
        return -1;
    }
    return velm::Guarded(-1, [&] {
        std::string line;
        if (!velm::ScheduleLineBuild(pSchedule, line))
            return -1;
        if (velm::ScheduleLineEdit(pSchedule->szCommand, line.c_str(), appendFlag != 0) < 0) {
            // EditLocked logs a failed append itself, so only the replacing path logs here.
            if (!appendFlag)
                VLIBCLog(LOG_ERR, "%s(%d): fail to set the schedule to /etc/crontab", __func__,
                         __LINE__);
            return -1;
        }
        return 0;
    });
}
