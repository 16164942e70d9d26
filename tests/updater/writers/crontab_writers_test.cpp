// The crontab and the task files beside their writers at once (tests/support/
// two_writers.hpp): the schedule lines' writers, a task save, and the conversion steps that
// move crontab schedules into tasks. Every change a call reported done must still stand.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "sandbox.hpp"
#include "two_writers.hpp"
#include "updt/steps.h"
#include "velm/crontab.h"
#include "velm/sched.h"
#include "vlib/sectfile.h"

namespace {

using velmtest::WriterCall;
using velmtest::WriterRow;
using Pair = std::pair<std::string, std::string>;

// Each round uses another hour through Hour, so two rounds already set two different schedules.
constexpr int kRounds = 2;
const char kTab[] = "/etc/crontab";
const char kLocal[] = "/etc/velmlocalbkp.conf";
const char kAutoUpdate[] = "/usr/velm/bin/autoupdate.php";
const char kUpgrade[] = "/usr/velm/sbin/velmupgrade";
// The quoted name is the section that Prepare writes to kLocal and that the conversion step is
// given. The three have to stay the same.
const char kBackup[] = "/usr/velm/bin/velmlocalbkp -a \"Daily\"";

// Lets unique_ptr release a task through the library's own free function, so the early returns in
// TaskHour and BackupHour leak nothing.
struct TaskFree {
    void operator()(VELM_SCHED_TASK *p) const { VELMSchedTaskFree(p); }
};
using TaskPtr = std::unique_ptr<VELM_SCHED_TASK, TaskFree>;

/* The line of a command, at hour, as the crontab holds it. */
std::string Line(int hour, const std::string &command)
{
    // Fields are separated by tabs, with minute 0 and every day. Has searches for this text
    // literally, so it must match byte for byte what the writers put into the crontab.
    return "0\t" + std::to_string(hour) + "\t*\t*\t*\troot\t" + command + "\n";
}

/* An hour of the day from a first one, another each round (four in turn). */
int Hour(int first, int round)
{
    // Hour(10, 0) is 10, Hour(10, 3) is 13 and Hour(10, 4) is 10 again. First may be at most 20,
    // or the result passes 23.
    return first + round % 4;
}

/* The line without its line end, as the crontab writer takes a new line. */
std::string Bare(const std::string &line)
{
    // Expects text that ends in a line end, as Line returns it; from other text it would cut a
    // real character.
    return line.substr(0, line.size() - 1);
}

// The struct starts zeroed, so the minute stays 0 as in Line, and first and last hour are the
// same. The result is the writer's own return value, which the harness takes as the call's report.
int ScheduleAt(const char *command, int hour)
{
    VELMSCHEDULE s{};
    s.weekdayMask = VELM_SCHEDULE_EVERY_DAY;
    s.startHour = hour;
    s.lastHour = hour;
    snprintf(s.szCommand, sizeof(s.szCommand), "%s", command);
    return VELMScheduleSet(&s, 0);
}

// Members are public because the cases of the same-line test reach them through a CrontabWriters
// reference. A derived class could not use protected members that way.
class CrontabWriters : public ::testing::Test {
public:
    CrontabWriters()
    {
        for (const char *dir : {"/etc", "/tmp/lock", "/usr/velm/etc", "/var/run"})
            sb.Mkdir(dir);
        sb.Write("/etc.defaults/velminfo.conf", "");
        // A stand-alone stub with execute permission takes the place of the task runner inside the
        // sandbox.
        sb.Write(VELM_SCHED_TASK_RUNNER, "#!/bin/sh\n", 0755);
        // TZ applies to the whole process, and tzset makes the C library take it up. Hours in the
        // tests then do not depend on the zone of the machine.
        setenv("TZ", "UTC", 1);
        tzset();
    }
    // Puts all files the calls change back to one known state. Each crontab line serves a
    // different call, so two calls run side by side have no line in common: hour 2 is there to be
    // removed, and 4, 5 and 6 to be converted.
    void Prepare()
    {
        sb.Write(kTab, Line(1, "/usr/bin/other --keep") + Line(2, "/usr/bin/gone") + Line(4, std::string(kAutoUpdate) + " --run") +
                           Line(5, "/sbin/poweroff") + Line(6, kBackup));
        // The section has no "schedule_id" yet, so BackupHour gives -1 until the conversion has
        // stored one.
        sb.Write(kLocal, "[Daily]\n\tdest=\"usb\"\n");
        sb.Write(VELM_SCHED_TASK_FILE, "", 0600);
        sb.Write(VELM_SCHED_TASK_FILE_PERSIST, "", 0600);
    }
    std::string Tab() const { return sb.Read(kTab); }
    // Returns an empty string when all is well and a description otherwise, so results can be
    // joined with + and stay empty only if every part holds.
    std::string Has(const std::string &text, const std::string &what) const
    {
        return Tab().find(text) != std::string::npos ? "" : what + " is not in the crontab: " + Tab();
    }
    std::string HasNot(const std::string &text, const std::string &what) const
    {
        return Tab().find(text) == std::string::npos ? "" : what + " is still in the crontab; ";
    }
    /* The stored task of a name: its hour, or -1. */
    int TaskHour(const std::string &name) const
    {
        // Looks only at ids 0 to 15; a task stored under a higher id would count as absent. Each
        // id gets a newly allocated task, so nothing read for one id can be mistaken for
        // another's.
        for (int id = 0; id < 16; id++) {
            TaskPtr t(VELMSchedTaskAlloc());
            if (VELMSchedTaskGetByID(id, t.get()) == 0 && t->id == id && name == t->szName)
                return (int)t->runHour;
        }
        return -1;
    }
    /* The backup's task, named by its section's "schedule_id": its hour, or -1. */
    int BackupHour() const
    {
        char id[32] = "";
        if (VLIBCFileGetSectionValue(sb.Path(kLocal).c_str(), "Daily", "schedule_id", id, sizeof(id)) != 0)
            return -1;
        // -1 covers both failures: no id in the section, or an id whose task cannot be read.
        TaskPtr t(VELMSchedTaskAlloc());
        return VELMSchedTaskGetByID(atoi(id), t.get()) == 0 ? (int)t->runHour : -1;
    }
    // Wraps a check that needs only the round into the form the harness calls, dropping its two
    // flags. The check is captured by value because the parameter is gone by the time it runs.
    static WriterCall Call(const std::string &name, std::function<int(int)> run, std::function<std::string(int)> effect)
    {
        return {name, std::move(run), [effect](int round, bool, bool) { return effect(round); }};
    }
    // Fills in the settings common to all rows: the crontab in the sandbox's /etc as the file
    // whose reads are watched, the two delays, and the reset. The reset captures this, so a row
    // must not outlive its fixture.
    WriterRow Hold(WriterRow row)
    {
        row.readDir = sb.Path("/etc");
        row.readName = "crontab";
        row.delayMs = 80;
        row.staggerMs = 20;
        row.prepare = [this](int) { Prepare(); };
        return row;
    }

    velmtest::Sandbox sb;
};

/* Each beside each, on lines and tasks of their own. */
class CrontabPairWriters : public CrontabWriters, public ::testing::WithParamInterface<Pair> {
protected:
    CrontabPairWriters()
    {
        table.file = kTab;
        // Assigns only the WriterHold part of the row; the table's file and calls are not touched
        // by it.
        static_cast<velmtest::WriterHold &>(table) = Hold(WriterRow());
        table.prepare = [this](int) { Prepare(); };
        table.calls = {
            Call("VELMScheduleSet", [](int r) { return ScheduleAt("/usr/bin/other", Hour(10, r)); },
                 [this](int r) { return Has(Line(Hour(10, r), "/usr/bin/other"), "the new schedule"); }),
            Call("VELMScheduleRemove", [](int) { return VELMScheduleRemove("/usr/bin/gone"); },
                 [this](int) { return HasNot("/usr/bin/gone", "the line removed"); }),
            Call("VELMCrontabUpdate",
                 [](int r) { return VELMCrontabUpdate("/usr/bin/added", Bare(Line(Hour(0, r), "/usr/bin/added")).c_str(), 0); },
                 [this](int r) { return Has(Line(Hour(0, r), "/usr/bin/added"), "the line added"); }),
            Call("VELMSchedTaskSave",
                 [](int r) {
                     TaskPtr t(VELMSchedTaskAlloc());
                     t->runHour = Hour(20, r);
                     snprintf(t->szName, sizeof(t->szName), "saved");
                     snprintf(t->szCmd, sizeof(t->szCmd), "echo saved");
                     return VELMSchedTaskSave(t.get());
                 },
                 [this](int r) { return TaskHour("saved") == Hour(20, r) ? "" : "the task saved is gone; "; }),
            Call("UpdateAutoUpdateTask", [](int) { return UpdateAutoUpdateTask(); },
                 [this](int) { return Has(kUpgrade, "the upgrade tool's line") + HasNot(kAutoUpdate, "the old line"); }),
            Call("UpdatePoweroffTask", [](int) { return UpdatePoweroffTask(); },
                 [this](int) {
                     // The line end in the search text limits it to a line ending in the bare
                     // command. A longer command that merely begins with the same path is not
                     // taken for the old line.
                     return Has(VELM_SCHED_POWEROFF_CHECK, "the check's line") + HasNot("/sbin/poweroff\n", "the old line");
                 }),
            Call("UpdateBkpTaskToSched", [this](int) { return UpdateBkpTaskToSched(kBackup, sb.Path(kLocal).c_str(), "Daily", 0); },
                 [this](int) {
                     // 6 is the hour of the backup line in Prepare. The conversion must carry it
                     // over into the task and also take the line out of the crontab.
                     return (BackupHour() == 6 ? "" : "the backup's task is not there; ") + HasNot("velmlocalbkp", "the old line");
                 })};
    }
    velmtest::WriterTable table;
};

TEST_P(CrontabPairWriters, EveryReportedChangeStands)
{
    auto res = velmtest::RunWriterRow(table.Row(GetParam().first, GetParam().second), kRounds);
    EXPECT_TRUE(res.Sound()) << res.first;
    // Two calls run in each round, so two rounds need four reports of success. Without this count
    // a row could pass because a call gave up and had no change to lose.
    EXPECT_EQ(res.reportedOk, 2 * res.rounds) << "every call reports its change";
}

// The parameters are made before any fixture exists, so the names cannot be taken from the table.
// They must match those given to Call in the constructor, by which Row finds the calls.
INSTANTIATE_TEST_SUITE_P(Pairs, CrontabPairWriters,
                         ::testing::ValuesIn(velmtest::PairsOf({"VELMScheduleSet", "VELMScheduleRemove", "VELMCrontabUpdate",
                                                                "VELMSchedTaskSave", "UpdateAutoUpdateTask",
                                                                "UpdatePoweroffTask", "UpdateBkpTaskToSched"})),
                         [](const auto &info) { return velmtest::PairName(info.param); });

/* A step that converts a schedule line beside a change of that very line: the schedule
 * set last is the one that stands, in the old line or in what the step made of it. The
 * step is held at its first read of the crontab. */
struct SameLineCase {
    const char *name;
    // The fixture comes in as an argument because the cases are built without capturing the
    // running test.
    std::function<int(CrontabWriters &)> step;
    const char *command;
    std::function<int(CrontabWriters &)> convertedHour;  /* -1: not converted */
};

// The parameter is an index into the cases array of the test below.
class CrontabSameLineWriters : public CrontabWriters, public ::testing::WithParamInterface<int> {};

TEST_P(CrontabSameLineWriters, TheScheduleChangedMeanwhileStands)
{
    const SameLineCase cases[] = {
        {"UpdateAutoUpdateTask", [](CrontabWriters &) { return UpdateAutoUpdateTask(); }, kAutoUpdate,
         [](CrontabWriters &w) {
             const std::string tab = w.Tab();
             size_t at = tab.find(kUpgrade);
             if (at == std::string::npos)
                 return -1;
             // Goes back to the start of the line holding the tool, or to 0 if it is the first
             // line, then past the first tab to the hour. For "0\t14\t*" the number is read from
             // "14" and ends at the next tab.
             size_t start = tab.rfind('\n', at);
             start = start == std::string::npos ? 0 : start + 1;
             return atoi(tab.c_str() + tab.find('\t', start) + 1);
         }},
        {"UpdateBkpTaskToSched",
         [](CrontabWriters &w) { return UpdateBkpTaskToSched(kBackup, w.sb.Path(kLocal).c_str(), "Daily", 0); }, kBackup,
         [](CrontabWriters &w) { return w.BackupHour(); }},
    };
    const SameLineCase &c = cases[GetParam()];
    WriterRow row = Hold(WriterRow());
    row.file = kTab;
    // The step's own check is always empty: whether it did right shows only in the hour, which the
    // check of the other call examines.
    row.a = Call(c.name, [this, &c](int) { return c.step(*this); }, [](int) { return std::string(); });
    row.a.holdAt = 1;
    // The hours 14 and 15 differ from the 4 and 6 that Prepare writes, so finding one proves that
    // the change survived and not the old schedule.
    row.b = Call(std::string("a schedule change of ") + c.command, [&c](int r) { return ScheduleAt(c.command, Hour(14, r)); },
                 [this, &c](int r) {
                     // Either order is right. If the change comes before the conversion, the
                     // converted form must have the new hour; if it comes after, the new line
                     // stands under the old command.
                     const bool inLine = Tab().find(Line(Hour(14, r), c.command)) != std::string::npos;
                     return inLine || c.convertedHour(*this) == Hour(14, r)
                                ? ""
                                : "the hour " + std::to_string(Hour(14, r)) + " is gone: " + Tab();
                 });
    auto res = velmtest::RunWriterRow(row, kRounds);
    EXPECT_TRUE(res.Sound()) << res.first;
    EXPECT_EQ(res.reportedOk, 2 * res.rounds);
}

// A further case needs its index here and a name of its own, since every index other than 0 is
// called BackupTask.
INSTANTIATE_TEST_SUITE_P(Steps, CrontabSameLineWriters, ::testing::Values(0, 1),
                         [](const auto &info) { return info.param == 0 ? "AutoUpdate" : "BackupTask"; });

}  // namespace
