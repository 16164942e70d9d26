// Internal pieces of the task scheduler shared by its operations and backends.
#ifndef VELM_SCHED_INT_HPP
#define VELM_SCHED_INT_HPP

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "services_int.hpp"
#include "velm/sched.h"
#include "vlib/szlist.h"

namespace velm {

/* The process-wide backend table, filled once by VELMSchedBackendInit. */
struct SchedBackendTable {
    VELM_SCHED_BACKEND slots[VELM_SCHED_BACKEND_MAX];
    int count;
    bool initialised;
};
SchedBackendTable &SchedBackends();

/* Runs a task operation (create, edit, get_default) of the task's backend, filling the
 * table first; szOp names it in the messages. The operation's result, or -1 (0x2000 when
 * no backend fits). */
typedef int (*VELM_SCHED_BACKEND::*SchedTaskOp)(PVELM_SCHED_TASK pTask);
int SchedDispatch(const char *szOp, SchedTaskOp op, PVELM_SCHED_TASK pTask);

/* The most task records a thread keeps once freed (about 35 MiB): its last listing's, up to
 * a thousand tasks and more; the records of a larger listing beyond them go back to the
 * allocator. */
constexpr size_t kSchedTaskRecordsKeptMax = 1024;
/* A zeroed task record, or null (nothing set). Made from the records the thread freed
 * before, when it kept some; released with SchedTaskRecordRelease (VELMSchedTaskFree),
 * or with free. */
PVELM_SCHED_TASK SchedTaskRecordNew();
/* Keeps the record for the thread's next ones, or frees it. */
void SchedTaskRecordRelease(PVELM_SCHED_TASK pTask);
/* A listing made count records: keep as many once they are freed, at most
 * kSchedTaskRecordsKeptMax (and no more than that of those kept now). */
void SchedTaskRecordsKeep(size_t count);

/* Holders of a string map, a string list and a task list, released when they go. */
struct HashHolder {
    PVLIB_SZHASH p = nullptr;
    explicit HashHolder(int cb) : p(VLIBCSzHashAlloc(cb)) {}
    ~HashHolder() { VLIBCSzHashFree(p); }
};
struct ListHolder {
    PVLIB_SZLIST p = nullptr;
    explicit ListHolder(int cb) : p(VLIBCSzListAlloc(cb)) {}
    ~ListHolder() { VLIBCSzListFree(p); }
};
struct TaskList {
    PVELM_SCHED_TASK head = nullptr;
    ~TaskList() { VELMSchedTaskListFree(&head); }
};

/* A backend's default task: the pairs "id" -1, the name, run time 0:00, start date 0,
 * the app name, empty app, action and command, enabled, daily, read into the record by
 * the rules of the stored form (other keys take the table's defaults; the command is not
 * decoded). 0 / -1. */
int SchedTaskDefaultFill(VELM_SCHED_TASK *pTask, const char *szName, const char *szAppName);

/* Days of a month of the Gregorian calendar; 0 for a month outside 1 to 12. */
inline unsigned SchedDaysInMonth(unsigned year, unsigned month)
{
    static const unsigned days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12)
        return 0;
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[month - 1];
}

/* The hours of a day's runs: run hour, then every repeat hour hours after it up to and
 * including the larger of run hour and last work hour; at most 32. */
std::vector<unsigned> SchedRunHours(const VELM_SCHED_TASK &task);

/* True when the task's times can be scheduled: run hour, repeat hour and last work hour
 * 0 to 23, run minute 0 to 59, and for a once, monthly or yearly task a start date that
 * some year has (for a once task, its own year). Else logged, 0x0D00 and false. */
bool SchedTaskTimesValid(const VELM_SCHED_TASK &task);

/* Fills a backend's slot with its operations (the slot keeps its id) after checking that
 * the name is the backend's own. 0 / -1. */
int SchedBackendFill(const char *szName, VELM_SCHED_BACKEND *pBackend,
                     const VELM_SCHED_BACKEND &operations);

/* The week of a task to be saved: seven characters '0' or '1', and at least one '1' when
 * the task is enabled and its week decides when it runs (weekly tasks; every task when
 * weekAlways). A task that cron would never run, or whose week text (a line end, a
 * bracket) would run it every day or break its section, is refused: 0x0D00, logged. */
bool SchedWeekValid(const VELM_SCHED_TASK &task, bool weekAlways);

/* The argument checks of a backend's run-now (0x0D00 and a log line when one fails). */
bool SchedRunArgsValid(const VELM_SCHED_TASK *pTask, const int *pStatusCode,
                       const char *szComment, int cbComment);

/* Every run of a task first has the board's power-on times follow a changed UTC offset
 * (a daylight-saving change since they were sent); a failure is only logged. */
void SchedPowerOnFollow();

/* Runs argv[0] with its arguments (the caller's environment kept), waits for it and
 * reports the run-now status code and comment. 0 / -1. */
int SchedRunNow(const std::vector<std::string> &argv, int *pStatusCode, char *szComment,
                int cbComment);

/* The scheduler's exclusive lock, held by a change of the stored tasks across read,
 * choice of number, write and sync (which takes the crontab lock inside it), and by a
 * reader that repairs the working task file. A holder within one (an edit's change, the
 * reader a change calls) holds it once more without a second flock, which this process's
 * first one would never let it take. */
class SchedTaskLock : public NestedFlock {
public:
    SchedTaskLock();
};

/* The scheduler's lock, then the crontab lock: the order in which every change of the tasks
 * takes them. */
struct SchedWriterLocks {
    SchedTaskLock tasks;
    CrontabLock tab;
    bool Held() const { return tasks.Held() && tab.Held(); }
};

}  // namespace velm

#endif
