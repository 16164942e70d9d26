// A sandbox for the task scheduler: the task files' folders, the crontab, the lock folder,
// a zone of the machine's tzdata and the stand-in clock set to a chosen local time.
#ifndef VELM_TEST_SCHED_FIXTURE_HPP
#define VELM_TEST_SCHED_FIXTURE_HPP

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <memory>
#include <string>

#include "../support/tz_keeper.hpp"
#include "platform/clock.h"
#include "sandbox.hpp"
#include "velm/sched.h"
#include "vlib/error.h"

namespace velmtest {

struct TaskFree {
    void operator()(VELM_SCHED_TASK *p) const { VELMSchedTaskFree(p); }
};
using TaskPtr = std::unique_ptr<VELM_SCHED_TASK, TaskFree>;

/* A zeroed record, as the backends read tasks into. */
inline TaskPtr ZeroTask()
{
    return TaskPtr(static_cast<VELM_SCHED_TASK *>(calloc(1, sizeof(VELM_SCHED_TASK))));
}

/* Sets a task's type and times: start {year, month, day}, run {hour, minute, repeat hour,
 * last work hour}. */
inline void SetTimes(VELM_SCHED_TASK *t, int type, const unsigned start[3], const unsigned run[4])
{
    t->type = type;
    t->startYear = start[0];
    t->startMonth = start[1];
    t->startDay = start[2];
    t->runHour = run[0];
    t->runMin = run[1];
    t->repeatHour = run[2];
    t->lastWorkHour = run[3];
}

/* Applies a zone of the machine's tzdata to the process. */
inline void ApplyZone(const std::string &zone)
{
    setenv("TZ", (":/usr/share/zoneinfo/" + zone).c_str(), 1);
    tzset();
}

/* The seconds of a local wall-clock time in the zone applied. */
inline time_t LocalTime(int year, int month, int day, int hour, int minute)
{
    struct tm tm = {};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_isdst = -1;
    return mktime(&tm);
}

class SchedTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char *dir : {"/etc", "/tmp/lock", "/usr/velm/etc", "/var/run"})
            sb.Mkdir(dir);
        sb.Write("/etc/crontab", "");
        // The task runner the crontab lines start: root's, as the system installs it.
        sb.Write(VELM_SCHED_TASK_RUNNER, "#!/bin/sh\n", 0755);
        ApplyZone("UTC");
        Now(2014, 5, 14, 10, 30);  // a Wednesday
        VLIBCErrSet(0);
    }
    void TearDown() override { PLATClockReal(); }
    void Now(int year, int month, int day, int hour, int minute)
    {
        PLATClockVirtual(LocalTime(year, month, day, hour, minute));
    }

    TzKeeper tz;
    Sandbox sb;
};

}  // namespace velmtest

#endif
