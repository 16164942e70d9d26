// The next trigger time of a task: the local date and minute of its next run, as the
// cron line the crontab backend writes for it would start it.
#include <limits.h>
#include <stdio.h>
#include <string.h>

#include "sched_int.hpp"
#include "vlib/log.h"

namespace {

const unsigned kYearsToLeap = 8;  // 29 February comes back within eight years

/* The day's run times as hour * 100 + minute. */
std::vector<unsigned> RunTimes(const VELM_SCHED_TASK &task)
{
    std::vector<unsigned> times;
    for (unsigned h : velm::SchedRunHours(task))
        times.push_back(h * 100 + task.runMin);
    return times;
}

/* VELMSchedTDayNextRunTime: the first run time of today after now's minute. */
bool TodayNextRunTime(const VELM_SCHED_TASK &task, const VELM_SCHED_DATE &now, VELM_SCHED_DATE &out)
{
    unsigned nowHm = now.hour * 100 + now.minute;
    for (unsigned t : RunTimes(task)) {
        if (t > nowHm) {
            out = now;
            out.hour = t / 100;
            out.minute = t % 100;
            return true;
        }
    }
    return false;
}

bool DayExists(unsigned year, unsigned month, unsigned day)
{
    return day >= 1 && day <= velm::SchedDaysInMonth(year, month);
}

/* The first month from (year, month) on that has the start day. */
bool MonthlyFrom(const VELM_SCHED_TASK &task, unsigned year, unsigned month, VELM_SCHED_DATE &out)
{
    for (int i = 0; i < 24; ++i, ++month) {
        if (month > 12) {
            month = 1;
            ++year;
        }
        if (DayExists(year, month, task.startDay)) {
            out.year = year;
            out.month = month;
            out.day = task.startDay;
            return true;
        }
    }
    return false;
}

/* The first year from year on that has the start month and day; none past the last year
 * the record can hold (counting on would start again at year 0). */
bool YearlyFrom(const VELM_SCHED_TASK &task, unsigned year, VELM_SCHED_DATE &out)
{
    for (unsigned i = 0; i <= kYearsToLeap; ++i, ++year) {
        if (DayExists(year, task.startMonth, task.startDay)) {
            out.year = year;
            out.month = task.startMonth;
            out.day = task.startDay;
            return true;
        }
        if (year == UINT_MAX)
            break;
    }
    return false;
}

/* today + days, through the calendar (at noon, which every day has). */
int AddDays(const VELM_SCHED_DATE &today, unsigned days, VELM_SCHED_DATE &out)
{
    out = today;
    out.day += days;
    out.hour = 12;
    out.minute = 0;
    if (VELMSchedDateNormalize(&out) != 0) {
        VLOG_ERR("date normalization failed. [0x%04X %s:%d]", VLIBCErrGet(), VLIBCErrFileGet(),
                 VLIBCErrLineGet());
        return -1;
    }
    return 0;
}

bool WeekdaySet(const VELM_SCHED_TASK &task, unsigned weekday)
{
    return weekday < 7 && task.szWeek[weekday] != '0' && task.szWeek[weekday] != '\0';
}

/* VELMSchedNextRunEstimate: the first run of a later day. 1 found, 0 none, -1. */
int NextRunEstimate(const VELM_SCHED_TASK &task, const VELM_SCHED_DATE &now, VELM_SCHED_DATE &out)
{
    bool found = true;
    switch (task.type) {
    case VELM_SCHED_TYPE_ONCE:
        return 0;
    case VELM_SCHED_TYPE_WEEKLY: {
        unsigned k = 1;
        while (k <= 7 && !WeekdaySet(task, (now.weekday + k) % 7))
            ++k;
        if (AddDays(now, k <= 7 ? k : 8, out) != 0)
            return -1;
        break;
    }
    case VELM_SCHED_TYPE_MONTHLY:
        found = task.startDay > now.day ? MonthlyFrom(task, now.year, now.month, out)
                                        : MonthlyFrom(task, now.year, now.month + 1, out);
        break;
    case VELM_SCHED_TYPE_YEARLY: {
        bool thisYear = task.startMonth > now.month ||
                        (task.startMonth == now.month && task.startDay > now.day);
        found = YearlyFrom(task, thisYear ? now.year : now.year + 1, out);
        break;
    }
    default:  // daily
        if (AddDays(now, 1, out) != 0)
            return -1;
        break;
    }
    out.hour = task.runHour;
    out.minute = task.runMin;
    return found ? 1 : 0;
}

/* Before the start date: the first day from the start date on that the task runs. */
bool FirstFromStart(const VELM_SCHED_TASK &task, VELM_SCHED_DATE &out)
{
    bool found = true;
    if (task.type == VELM_SCHED_TYPE_MONTHLY)
        found = MonthlyFrom(task, task.startYear, task.startMonth, out);
    else if (task.type == VELM_SCHED_TYPE_YEARLY)
        found = YearlyFrom(task, task.startYear, out);
    else {
        out.year = task.startYear;
        out.month = task.startMonth;
        out.day = task.startDay;
    }
    out.hour = task.runHour;
    out.minute = task.runMin;
    return found;
}

/* 1 with the next run in out, 0 when the task will not run again, -1. */
int NextRun(const VELM_SCHED_TASK &task, const VELM_SCHED_DATE &now, VELM_SCHED_DATE &out)
{
    bool lookToday = true;
    if (task.type == VELM_SCHED_TYPE_ONCE || task.type == VELM_SCHED_TYPE_MONTHLY ||
        task.type == VELM_SCHED_TYPE_YEARLY) {
        VELM_SCHED_DATE start = {task.startYear, task.startMonth, task.startDay, 0, 0, 0};
        int cmp = VELMSchedDateComp(&now, &start);
        if (cmp < 0)
            return FirstFromStart(task, out) ? 1 : 0;
        if (cmp > 0) {
            lookToday = (task.type == VELM_SCHED_TYPE_MONTHLY && now.day == task.startDay) ||
                        (task.type == VELM_SCHED_TYPE_YEARLY && now.day == task.startDay &&
                         now.month == task.startMonth);
        }
    } else if (task.type == VELM_SCHED_TYPE_WEEKLY) {
        lookToday = WeekdaySet(task, now.weekday);
    }
    if (lookToday && TodayNextRunTime(task, now, out))
        return 1;
    return NextRunEstimate(task, now, out);
}

}  // namespace

int VELMSchedNextTriggerTime(PVELM_SCHED_TASK pTask)
{
    VLIB_CHECK_ARG(((void *)0) != pTask, -1);
    VELM_SCHED_DATE now, next = {};
    int found = -1;
    if (VELMSchedDateGet(&now) != 0)
        VLOG_ERR("get date failed. [0x%04X %s:%d]", VLIBCErrGet(), VLIBCErrFileGet(),
                 VLIBCErrLineGet());
    else
        found = NextRun(*pTask, now, next);
    if (found < 0) {
        VLOG_ERR("get trigger date failed. [%ld] [0x%04X %s:%d]", (long)pTask->id, VLIBCErrGet(),
                 VLIBCErrFileGet(), VLIBCErrLineGet());
        return -1;
    }
    if (found == 0)
        snprintf(pTask->szNextTriggerTime, sizeof(pTask->szNextTriggerTime), "N/A");
    else
        snprintf(pTask->szNextTriggerTime, sizeof(pTask->szNextTriggerTime),
                 "%04u-%02u-%02u %02u:%02u", next.year, next.month, next.day, next.hour,
                 next.minute);
    return 0;
}
