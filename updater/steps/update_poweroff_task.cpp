// The scheduled power-off runs through the feasibility check, which powers off only when
// nothing forbids it: each "/sbin/poweroff" crontab line becomes a line of the check at
// the same times, appended at the end. Every line is converted in one rewrite of the
// crontab, so that a failure leaves it as it was and loses no schedule.
#include "crontab/crontab_int.hpp"
#include "step_log.hpp"
#include "step_sched.hpp"
#include "updt/steps.h"
#include "velm/crontab.h"
#include "velm/sched.h"

int UpdatePoweroffTask(void)
{
    const char kPoweroff[] = "/sbin/poweroff";
    if (!steps::SettleCrontab())
        return -1;
    VELMSCHEDULE schedule;
    int found = VELMScheduleGet(kPoweroff, &schedule);
    if (found == 1) {
        bool built = true;
        auto choose = [&](const std::vector<velm::ScheduleLineRecord> &lines,
                          velm::ScheduleLinesChange &change) {
            for (size_t i = 0; i < lines.size(); ++i) {
                VELMSCHEDULE s = lines[i].schedule;
                snprintf(s.szCommand, sizeof(s.szCommand), "%s", VELM_SCHED_POWEROFF_CHECK);
                std::string line;
                built = velm::ScheduleLineBuild(&s, line) && built;
                change.edit[i] = std::string();
                change.append.push_back(line);
            }
            if (!built)
                change = velm::ScheduleLinesChange{std::vector<std::optional<std::string>>(lines.size()), {}};
        };
        if (velm::ScheduleLinesRewrite(kPoweroff, choose) < 0 || !built) {
            STEP_ERR("Failed to set poweroff task [0x%04X %s:%d]", STEP_ERR_ARGS);
            return -1;
        }
        // A line of the command in this family's form but out of range stays: as before,
        // the step reports that it could not read it.
        found = VELMScheduleGet(kPoweroff, &schedule);
    }
    if (found < 0) {
        STEP_ERR("Failed to get poweroff task");
        return -1;
    }
    return 0;
}
