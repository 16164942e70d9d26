// One backup task's crontab line becomes a scheduler task; the task's settings section
// records the task's number ("schedule_id", -1 without a schedule).
#include <string.h>

#include <string>
#include <vector>

#include "step_bkp_kinds.hpp"
#include "step_log.hpp"
#include "step_sched.hpp"
#include "updt/steps.h"
#include "velm/crontab.h"
#include "velm/sched.h"
#include "vlib/sectfile.h"
#include "sched/sched_int.hpp"

namespace {

const char kForm[] = "\t%s=\"%s\"\n";

// The command line as the scheduler's shell runs it: the quoted task name escaped.
std::string StoredCommand(const char *szCmdLine, const char *szTask)
{
    std::string cmd = szCmdLine, quoted = std::string("\"") + szTask + "\"";
    if (cmd.size() < quoted.size() || cmd.compare(cmd.size() - quoted.size(), quoted.size(), quoted))
        return cmd;
    return cmd.substr(0, cmd.size() - quoted.size()) + "\"" + steps::DoubleQuoteEscaped(szTask) +
           "\"";
}

void FillTask(PVELM_SCHED_TASK pTask, const VELMSCHEDULE &s, const char *szCmdLine,
              const char *szTask, int type)
{
    const steps::BkpKind &kind = steps::kBkpKinds[type];
    VELMSchedTaskSetID(pTask, VELM_SCHED_ID_NEW);
    VELMSchedTaskSetCmd(pTask, StoredCommand(szCmdLine, szTask).c_str());
    VELMSchedTaskSetState(pTask, VELM_SCHED_STATE_ENABLED);
    VELMSchedTaskSetName(pTask, szTask);
    VELMSchedTaskSetAppName(pTask, "#backup:app_name#");
    VELMSchedTaskSetApp(pTask, kind.app);
    VELMSchedTaskSetAction(pTask, kind.action);
    VELMSchedTaskSetWeek(pTask, steps::WeekText(s.weekdayMask).c_str());
    VELMSchedTaskSetTypeWeekly(pTask);
    VELMSchedTaskSetRunHour(pTask, (uint32_t)s.startHour);
    VELMSchedTaskSetRunMin(pTask, (uint32_t)s.minute);
    if (s.lastHour > 0)
        VELMSchedTaskSetLastWorkHour(pTask, (uint32_t)s.lastHour);
    if (s.hourInterval > 0)
        VELMSchedTaskSetRepeatHour(pTask, (uint32_t)s.hourInterval);
    VELMSchedTaskSetCanRunAppSameTime(pTask, 1);
    VELMSchedTaskSetCanRunTaskSameTime(pTask, 1);
    VELMSchedTaskSetCanRunFromUI(pTask, 0);
    VELMSchedTaskSetOwner(pTask, 0);
    VELMSchedTaskSetCanEditName(pTask, 0);
    VELMSchedTaskSetCanEditOwner(pTask, 0);
}

// The task a run cut off saved for this backup before its section named it: its id, 0
// when there is none, -1 when the tasks cannot be listed.
long SavedTaskOf(const char *szCmdLine, const char *szTask, int type)
{
    std::vector<steps::SavedTask> saved;
    if (steps::SavedTasks(saved) < 0) {
        STEP_ERR("Failed to list the scheduler tasks. [0x%04X %s:%d]", STEP_ERR_ARGS);
        return -1;
    }
    steps::SavedTask like;
    like.cmd = StoredCommand(szCmdLine, szTask);
    like.app = steps::kBkpKinds[type].app;
    return steps::ClaimSavedTask(saved, like, false);
}

// Creates the task of the schedule, unless a run cut off saved it. Its id, or -1.
long CreateTask(const VELMSCHEDULE &s, const char *szCmdLine, const char *szTask, int type)
{
    long saved = SavedTaskOf(szCmdLine, szTask, type);
    if (saved != 0)
        return saved;
    PVELM_SCHED_TASK pTask = VELMSchedTaskAlloc();
    if (!pTask) {
        STEP_ERR("Failed to new task. [0x%04X %s:%d]", STEP_ERR_ARGS);
        return -1;
    }
    FillTask(pTask, s, szCmdLine, szTask, type);
    int32_t id = -1;
    if (VELMSchedTaskSave(pTask) < 0) {
        STEP_ERR("Save task failed. [0x%04X %s:%d]", STEP_ERR_ARGS);
        id = -1;
    } else if (VELMSchedTaskGetID(&id, pTask) < 0 || id < 0) {
        STEP_ERR("Get schedule id failed. [0x%04X %s:%d]", STEP_ERR_ARGS);
        id = -1;
    }
    VELMSchedTaskFree(pTask);
    return id;
}

}  // namespace

int UpdateBkpTaskToSched(const char *szCmdLine, const char *szConf, const char *szTask, int type)
{
    if (!szCmdLine || !szConf || !szTask || type < 0 || type >= steps::kBkpKindCount)
        return -1;
    // Held from the read of the crontab to the last write, in the order every change of
    // the tasks takes them: a schedule changed meanwhile is not converted stale and its
    // line removed.
    velm::SchedWriterLocks locks;
    if (!locks.Held()) {
        STEP_ERR("Failed to take the task scheduler's locks[0x%04X %s:%d]", STEP_ERR_ARGS);
        return -1;
    }
    VELMSCHEDULE schedule;
    int found = VELMScheduleGet(szCmdLine, &schedule);
    if (found < 0) {
        STEP_ERR("Failed to get schedule of task [%s][0x%04X %s:%d]", szTask, STEP_ERR_ARGS);
        return -1;
    }
    long id = -1;
    if (found == 1 && (id = CreateTask(schedule, szCmdLine, szTask, type)) < 0)
        return -1;
    // Without a crontab line, a section converted before keeps its task. The crontab line
    // goes only once the section names the task that replaces it: the backup tool finds
    // its schedule either way.
    if (found == 1 || steps::SectionScheduleId(szConf, szTask) <= 0) {
        char szId[32];
        snprintf(szId, sizeof(szId), "%ld", id);
        if (VLIBCFileSetSectionValue(szConf, szTask, "schedule_id", szId, kForm) < 0) {
            STEP_ERR("VLIBCFileSetSectionValue() failed!! task=[%s], velmerr=[0x%04X]", szTask,
                     VLIBCErrGet());
            return -1;
        }
    }
    if (found == 1)
        VELMScheduleRemove(szCmdLine);
    if ((type == 3 || type == 4) &&
        VLIBCFileSetSectionValue(szConf, szTask, "dest_type", type == 4 ? "1" : "0", kForm) < 0)
        STEP_ERR("VLIBCFileSetSectionValue() failed!! task=[%s], velmerr=[0x%04X]", szTask,
                 VLIBCErrGet());
    return 0;
}
