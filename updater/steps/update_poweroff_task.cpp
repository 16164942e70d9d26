// The scheduled power-off runs through the feasibility check, which powers off only when
// nothing forbids it: each "/sbin/poweroff" crontab line becomes a line of the check at
// the same times. The new line is written before the old one goes, so that a failure
// loses no schedule.
#include "step_log.hpp"
#include "step_sched.hpp"
#include "updt/steps.h"
#include "velm/crontab.h"
#include "velm/sched.h"

int UpdatePoweroffTask(void)
{
    const char kPoweroff[] = "/sbin/poweroff";
    VELMSCHEDULE schedule;
    int found;
    while ((found = VELMScheduleGet(kPoweroff, &schedule)) == 1) {
        snprintf(schedule.szCommand, sizeof(schedule.szCommand), "%s", VELM_SCHED_POWEROFF_CHECK);
        if (VELMScheduleSetNoHup(&schedule, 1) < 0) {
            STEP_ERR("Failed to set poweroff task [0x%04X %s:%d]", STEP_ERR_ARGS);
            return -1;
        }
        if (steps::CrontabRemoveLine(kPoweroff, false) != 1) {
            STEP_ERR("Failed to remove poweroff task [0x%04X %s:%d]", STEP_ERR_ARGS);
            return -1;
        }
    }
    if (found < 0) {
        STEP_ERR("Failed to get poweroff task");
        return -1;
    }
    return 0;
}
