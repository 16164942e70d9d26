// The automatic update runs through the upgrade tool at the schedule of the old script.
// The new line is written before the old one goes, so that a failure loses no schedule.
#include "services_int.hpp"
#include "step_log.hpp"
#include "step_sched.hpp"
#include "updt/steps.h"
#include "velm/crontab.h"

int UpdateAutoUpdateTask(void)
{
    const char kOld[] = "/usr/velm/bin/autoupdate.php";
    // Held to the last write: a schedule change made between the reading and the set
    // would be lost.
    velm::CrontabLock lock;
    if (!lock.Held()) {
        STEP_ERR("Failed to take the crontab lock[0x%04X %s:%d]", STEP_ERR_ARGS);
        return -1;
    }
    VELMSCHEDULE schedule;
    int found = VELMScheduleGet(kOld, &schedule);
    if (found < 0) {
        STEP_ERR("Fail to get autoupdate schedule. [0x%04X %s:%d]", STEP_ERR_ARGS);
        return -1;
    }
    if (found == 0)
        return 0;
    snprintf(schedule.szCommand, sizeof(schedule.szCommand), "%s",
             "/usr/velm/sbin/velmupgrade --fetch-all");
    if (VELMScheduleSet(&schedule, 0) < 0) {
        STEP_ERR("Fail to set autoupdate schedule. [0x%04X %s:%d]", STEP_ERR_ARGS);
        return -1;
    }
    if (VELMScheduleRemove(kOld) < 0) {
        STEP_ERR("Fail to remove autoupdate schedule. [0x%04X %s:%d]", STEP_ERR_ARGS);
        return -1;
    }
    return 0;
}
