// The scheduler tasks saved before a conversion step began.
#include <stdint.h>

#include "sched/sched_int.hpp"
#include "step_sched.hpp"
#include "velm/sched.h"

namespace steps {
namespace {

// Frees one backend's list at the end of each loop pass, and also on the early return when
// fetching it fails.
struct ListHolder {
    PVELM_SCHED_TASK head = nullptr;
    ~ListHolder() { VELMSchedTaskListFree(&head); }
};

std::string Text(int (*get)(char *, int, const VELM_SCHED_TASK *), const VELM_SCHED_TASK *pTask)
{
    char szBuf[4096] = "";
    return get(szBuf, sizeof(szBuf), pTask) < 0 ? std::string() : std::string(szBuf);
}

}  // namespace

// Appends the tasks of each backend that can list them. After -1 the vector may already hold tasks
// of earlier backends.
int SavedTasks(std::vector<SavedTask> &tasks)
{
    if (VELMSchedBackendInit() != 0)
        return -1;
    velm::SchedBackendTable &table = velm::SchedBackends();
    for (int i = 0; i < table.count; ++i) {
        if (!table.slots[i].list_get)
            continue;
        ListHolder list;
        if (table.slots[i].list_get(&list.head, nullptr) < 0)
            return -1;
        for (const VELM_SCHED_TASK *p = list.head; p; p = p->next) {
            SavedTask t;
            // The getters' results are not checked: an id left at -1 is one that ClaimSavedTask
            // passes over.
            int32_t id = -1;
            uint32_t hour = 0, minute = 0;
            VELMSchedTaskGetID(&id, p);
            VELMSchedTaskGetRunHour(&hour, p);
            VELMSchedTaskGetRunMin(&minute, p);
            t.id = id;
            t.runHour = (int)hour;
            t.runMin = (int)minute;
            t.cmd = Text(VELMSchedTaskGetCmd, p);
            t.app = Text(VELMSchedTaskGetApp, p);
            t.week = Text(VELMSchedTaskGetWeek, p);
            tasks.push_back(t);
        }
    }
    return 0;
}

// Gives the id of the first unclaimed task with the same command and app, or 0. Claiming makes
// each task match once: with two equal tasks of ids 4 and 7, successive calls return 4, 7 and then
// 0.
long ClaimSavedTask(std::vector<SavedTask> &tasks, const SavedTask &like, bool sameTimes)
{
    for (SavedTask &t : tasks) {
        if (t.claimed || t.id <= 0 || t.cmd != like.cmd || t.app != like.app)
            continue;
        // Without sameTimes a task matches whatever its week, hour and minute.
        if (sameTimes && (t.week != like.week || t.runHour != like.runHour || t.runMin != like.runMin))
            continue;
        t.claimed = true;
        return t.id;
    }
    return 0;
}

}  // namespace steps
