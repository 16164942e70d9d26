// Helpers of the task scheduler: a day's run hours, the check of a task's times, the
// backends' default task, the filling of a backend's slot and the run-now of a program.
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include "sched_int.hpp"
#include "sched_parm.hpp"
#include "vlib/log.h"
#include "vlib/proc_spawn.hpp"

// Lists the hours of one day at which the task runs, the last hour included: runHour 8, repeatHour
// 3 and lastWorkHour 18 give 8, 11, 14 and 17.
std::vector<unsigned> velm::SchedRunHours(const VELM_SCHED_TASK &task)
{
    std::vector<unsigned> hours;
    // A lastWorkHour earlier than runHour is raised to it, so the first run is still listed.
    unsigned last = std::max(task.runHour, task.lastWorkHour);
    for (unsigned long h = task.runHour; h <= last && hours.size() < 32; h += task.repeatHour) {
        hours.push_back((unsigned)h);
        // A repeat of 0 means a single run; without the break the same hour would be added until
        // the cap of 32.
        if (task.repeatHour == 0)
            break;
    }
    return hours;
}

// The hour and minute ranges apply to every type, while the start date is checked only for the
// types with a case below.
bool velm::SchedTaskTimesValid(const VELM_SCHED_TASK &task)
{
    bool ok = task.runHour <= 23 && task.runMin <= 59 && task.repeatHour <= 23 &&
              task.lastWorkHour <= 23;
    switch (task.type) {
    case VELM_SCHED_TYPE_ONCE:
        ok = ok && task.startDay >= 1 &&
             task.startDay <= SchedDaysInMonth(task.startYear, task.startMonth);
        break;
    case VELM_SCHED_TYPE_MONTHLY:
        // The day is not held against the month's length here, so day 31 passes with any
        // startMonth from 1 to 12.
        ok = ok && task.startMonth >= 1 && task.startMonth <= 12 && task.startDay >= 1 &&
             task.startDay <= 31;
        break;
    case VELM_SCHED_TYPE_YEARLY:  // 29 February is taken: leap years have it
        ok = ok && task.startDay >= 1 && task.startDay <= SchedDaysInMonth(2000, task.startMonth);
        break;
    default:
        break;
    }
    if (!ok) {
        VLOG_ERR("Bad schedule of task [%ld]: type %d, start %u-%u-%u, run %u:%u, repeat %u, "
                 "last %u",
                 (long)task.id, task.type, task.startYear, task.startMonth, task.startDay,
                 task.runHour, task.runMin, task.repeatHour, task.lastWorkHour);
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
    }
    return ok;
}

// Writes the defaults as text fields and has SchedTaskFieldsFromHash turn them into the task:
// enabled, daily, at 0:00, with id -1.
int velm::SchedTaskDefaultFill(VELM_SCHED_TASK *pTask, const char *szName, const char *szAppName)
{
    HashHolder hash(1024);
    if (!hash.p) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        VLOG_ERR("Alloc hash failed. [0x%04X %s:%d]", VLIBCErrGet(), VLIBCErrFileGet(),
                 VLIBCErrLineGet());
        return -1;
    }
    const char *pairs[][2] = {
        {"id", "-1"},        {"name", szName},       {"run hour", "0"},       {"run min", "0"},
        {"start year", "0"}, {"start month", "0"},   {"start day", "0"},      {"app", ""},
        {"app name", szAppName}, {"action", ""},     {"cmd", ""},             {"state", "enabled"},
        {"type", "daily"},
    };
    for (const auto &kv : pairs) {
        if (VLIBCSzHashSetValue(&hash.p, kv[0], kv[1]) < 0)
            return -1;
    }
    return SchedTaskFieldsFromHash(pTask, hash.p);
}

// Copies a backend's operations into its slot once the names match; on a mismatch the slot is left
// as it was.
int velm::SchedBackendFill(const char *szName, VELM_SCHED_BACKEND *pBackend,
                           const VELM_SCHED_BACKEND &operations)
{
    VLIB_CHECK_ARG(((void *)0) != szName, -1);
    VLIB_CHECK_ARG(NULL != pBackend, -1);
    if (strcmp(szName, operations.szName) != 0) {
        VLOG_ERR("backend name is mismatch for %s!! [%s]", operations.szName, szName);
        return -1;
    }
    // The struct copy would replace the id set by VELMSchedBackendInit, which SchedDispatch
    // matches against the task, so it is saved and put back.
    int32_t id = pBackend->id;
    *pBackend = operations;
    pBackend->id = id;
    return 0;
}

// A week is seven characters, each '0' or '1'. "0000000" passes for a task that is not enabled,
// but fails for an enabled one if it is weekly or weekAlways is set.
bool velm::SchedWeekValid(const VELM_SCHED_TASK &task, bool weekAlways)
{
    // The bounded length keeps the scan and the log message inside the field even if it has no
    // terminator.
    const size_t len = strnlen(task.szWeek, sizeof(task.szWeek));
    bool anyDay = false, ok = len == 7;
    for (size_t d = 0; ok && d < len; ++d) {
        ok = task.szWeek[d] == '0' || task.szWeek[d] == '1';
        anyDay = anyDay || task.szWeek[d] == '1';
    }
    if (!ok) {
        VLOG_ERR("Bad week [%.*s] of task [%ld]", (int)len, task.szWeek, (long)task.id);
    } else if (!anyDay && task.state == VELM_SCHED_STATE_ENABLED &&
               (weekAlways || task.type == VELM_SCHED_TYPE_WEEKLY)) {
        VLOG_ERR("Task [%ld] is enabled but runs on no day of the week", (long)task.id);
        ok = false;
    }
    if (!ok)
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
    return ok;
}

bool velm::SchedRunArgsValid(const VELM_SCHED_TASK *pTask, const int *pStatusCode,
                             const char *szComment, int cbComment)
{
    VLIB_CHECK_ARG(((void *)0) != pTask, false);
    VLIB_CHECK_ARG(((void *)0) != pStatusCode, false);
    VLIB_CHECK_ARG(((void *)0) != szComment, false);
    VLIB_CHECK_ARG(0 < cbComment, false);
    return true;
}

namespace {

void Comment(char *szComment, int cbComment, int number)
{
    // Three digits and the terminator are enough, since an exit code is at most 255.
    char buf[4];
    snprintf(buf, sizeof(buf), "%d", number);
    snprintf(szComment, (size_t)cbComment, "%s", buf);
}

}  // namespace

// A failure is only logged, so the caller's own result does not depend on it.
void velm::SchedPowerOnFollow()
{
    if (PowerOnFollowOffset() != 0)
        VLOG_ERR("failed to send the power-on times again [0x%04X %s:%d]", VLIBCErrGet(),
                 VLIBCErrFileGet(), VLIBCErrLineGet());
}

// Starts the program, waits for it to end and reports the outcome through pStatusCode; the return
// value is 0 in every case. szComment gets the signal number or the non-zero exit code and is
// otherwise empty, so cbComment must be at least 1.
int velm::SchedRunNow(const std::vector<std::string> &argv, int *pStatusCode, char *szComment,
                      int cbComment)
{
    std::vector<char *> args;
    // The pointers borrow the strings of argv, which must stay unchanged until the spawn is done.
    for (const std::string &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    szComment[0] = '\0';
    vlib::SpawnSetup setup;
    setup.in = setup.out = setup.err = vlib::kSpawnInherit;
    pid_t pid = 0;
    int err = vlib::Spawn(&pid, args[0], args.data(), setup);
    // With no child created there is nothing to wait for.
    if (err != 0 && vlib::SpawnNoChild(err)) {
        *pStatusCode = VELM_SCHED_RUN_NO_SHELL;
        return 0;
    }
    int status = 0;
    pid_t got = pid;
    // The exit code sits in the second byte of a wait status, so this decodes as exit 127 and ends
    // below as VELM_SCHED_RUN_FAILED with the comment "127".
    if (err != 0)
        status = 127 << 8;  // the end of a forked child that cannot exec the program
    else
        while ((got = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
        }
    // An interrupted wait was retried above, so a negative result here is another error and status
    // holds nothing to decode.
    if (got < 0) {
        *pStatusCode = VELM_SCHED_RUN_NO_SHELL;
    } else if (WIFSIGNALED(status)) {
        *pStatusCode = VELM_SCHED_RUN_SIGNALED;
        Comment(szComment, cbComment, WTERMSIG(status));
    } else if (WEXITSTATUS(status) != 0) {
        *pStatusCode = VELM_SCHED_RUN_FAILED;
        Comment(szComment, cbComment, WEXITSTATUS(status));
    } else {
        *pStatusCode = VELM_SCHED_RUN_OK;
    }
    return 0;
}

namespace {
// Shared by all SchedTaskLock objects, since the constructor hands this same object to NestedFlock
// each time.
velm::FlockHolds gSchedTaskHolds;
}  // namespace

velm::SchedTaskLock::SchedTaskLock() : NestedFlock("/tmp/lock/lock_sched_task", "task scheduler", gSchedTaskHolds) {}
