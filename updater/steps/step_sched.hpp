// Pieces shared by the steps that move crontab schedules into scheduler tasks.
#ifndef UPDT_STEP_SCHED_HPP
#define UPDT_STEP_SCHED_HPP

#include <string>
#include <vector>

namespace steps {

// The task's week text: character d is "1" when bit d (Sunday first) of mask is set.
std::string WeekText(int mask);

// The name with the characters that a shell treats specially inside double quotes
// (double quote, dollar sign, back quote and backslash) preceded by a backslash.
std::string DoubleQuoteEscaped(const char *szName);

// Removes the first crontab line holding szText (reload tells the cron daemon).
// 1 a line went, 0 the crontab did not change, -1 the removal failed.
int CrontabRemoveLine(const char *szText, bool reload);

// The scheduler task number that "schedule_id" of a backup task's section holds: 0 when
// it has none, or a value that is no whole decimal number above 0.
long SectionScheduleId(const char *szConf, const char *szTask);

// Puts back a change of the crontab and the task files cut off before, as the crontab lock
// does when taken; false (logged) when the lock cannot be had.
bool SettleCrontab();

// A scheduler task as a conversion step compares it with the one it would save.
struct SavedTask {
    long id = -1;
    std::string cmd, app, week;
    int runHour = 0, runMin = 0;
    bool claimed = false;
};

// Appends every task of every scheduler backend. 0 / -1 (they cannot be listed).
int SavedTasks(std::vector<SavedTask> &tasks);

// The id of a task not claimed yet that a run cut off saved for what like describes (its
// command and app, and with sameTimes its week and time), now claimed; 0 when none. A run
// again takes it in place of saving a second task of the same job.
long ClaimSavedTask(std::vector<SavedTask> &tasks, const SavedTask &like, bool sameTimes);

}  // namespace steps

#endif
