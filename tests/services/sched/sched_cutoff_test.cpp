// Scheduler changes cut off at every step of their change set, then each road that finishes
// them (the sync of either backend, the next save, the next crontab writer): the task files,
// the crontab and the power schedule agree, whatever the step.
#include <gtest/gtest.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "change_fault.hpp"
#include "../power/power_fixture.hpp"
#include "change_set_int.hpp"
#include "files_fork.hpp"
#include "sched/sched_int.hpp"
#include "sched_fixture.hpp"
#include "velm/crontab.h"

using velmtest::TaskPtr;

namespace {

const char kOther[] = "0\t1\t*\t*\t*\troot\t/usr/bin/other --keep\n";
/* The exit of a child cut off before its change was recorded as made, and after. */
const int kCutExit = 9, kCutExitCommitted = 10;

/* The change-set calls of a child that change what a later process sees (renames, links,
 * the journal's line that records the change as made) counted; the one of number gCutAt
 * ends the child, as a kill there would. */
size_t gCalls = 0, gCutAt = 0;
bool gCommitted = false;
vlib::ChangeSetCalls gReal;

void CutHere()
{
    if (++gCalls == gCutAt)
        _exit(gCommitted ? kCutExitCommitted : kCutExit);
}
ssize_t CutWrite(int fd, const void *pData, size_t cb)
{
    if (!velmtest::IsCommitRecord(pData, cb))
        return gReal.write(fd, pData, cb);
    CutHere();
    gCommitted = true;
    return gReal.write(fd, pData, cb);
}
int CutRename(int fromDir, const char *szFrom, int toDir, const char *szTo, unsigned int flags)
{
    CutHere();
    return gReal.renameat2(fromDir, szFrom, toDir, szTo, flags);
}
int CutLink(const char *szFrom, const char *szTo)
{
    CutHere();
    return gReal.link(szFrom, szTo);
}

class SchedCutOff : public velmtest::PowerTest {
protected:
    void SetUp() override
    {
        PowerTest::SetUp();
        for (const char *dir : {"/tmp/lock", "/usr/velm/etc", "/var/run"})
            sb.Mkdir(dir);
        sb.Write(VELM_SCHED_TASK_RUNNER, "#!/bin/sh\n", 0755);
        velmtest::ApplyZone("UTC");
        PLATClockVirtual(velmtest::LocalTime(2014, 5, 14, 10, 30));
        ASSERT_EQ(VELMSchedBackendInit(), 0);
    }
    const VELM_SCHED_BACKEND &Backend(int slot) { return velm::SchedBackends().slots[slot]; }

    /* A new daily task of the crontab backend at hour:00; its id or -1. */
    static int SaveTask(unsigned hour)
    {
        TaskPtr t(VELMSchedTaskAlloc());
        t->runHour = hour;
        snprintf(t->szCmd, sizeof(t->szCmd), "echo run");
        snprintf(t->szApp, sizeof(t->szApp), "VELM.TWK.TaskScheduler.Script");
        return VELMSchedTaskSave(t.get()) == 0 ? t->id : -1;
    }
    /* An edit of a stored task through a record of its own (no default read first). */
    static int EditTask(int id, unsigned hour)
    {
        TaskPtr t = velmtest::ZeroTask();
        if (VELMSchedTaskLoad(id, t.get()) != 0)
            return -1;
        t->runHour = hour;
        return VELMSchedTaskSave(t.get());
    }
    /* A power-off entry of every day at hour:00 (no crontab task's default read first). */
    static int SavePowerOff(unsigned hour)
    {
        TaskPtr t = velmtest::ZeroTask();
        t->backend = VELM_SCHED_BACKEND_AUTOPOWER;
        if (VELMSchedTaskLoad(-1, t.get()) != 0)
            return -1;
        snprintf(t->szAppArgs, sizeof(t->szAppArgs), "poweroff");
        snprintf(t->szWeek, sizeof(t->szWeek), "1111111");
        t->runHour = hour;
        return VELMSchedTaskSave(t.get());
    }

    /* Lines of the crontab holding text, each cut to its first two fields and its end. */
    std::vector<std::string> CrontabLines(const char *szText)
    {
        std::vector<std::string> out;
        std::istringstream in(sb.Read("/etc/crontab"));
        std::string line;
        while (std::getline(in, line)) {
            if (line.find(szText) != std::string::npos)
                out.push_back(line.substr(0, line.find('\t', line.find('\t') + 1)) + " " +
                              line.substr(line.rfind('\t') + 1));
        }
        std::sort(out.begin(), out.end());
        return out;
    }
    /* The lines the enabled tasks of the working task file give, in the same form. */
    std::vector<std::string> LinesOfTaskFile()
    {
        std::vector<std::string> out;
        if (!sb.Exists(VELM_SCHED_TASK_FILE))
            return out;
        std::istringstream in(sb.Read(VELM_SCHED_TASK_FILE));
        std::string line, id, hour;
        bool enabled = false;
        auto flush = [&] {
            if (!id.empty() && enabled)
                out.push_back("0\t" + hour + " " + VELM_SCHED_TASK_RUNNER + " --run id=" + id);
        };
        while (std::getline(in, line)) {
            if (!line.empty() && line[0] == '[') {
                flush();
                id = line.substr(1, line.size() - 2);
                enabled = false;
            } else if (line.rfind("run hour=", 0) == 0) {
                hour = line.substr(9);
            } else if (line == "state=enabled") {
                enabled = true;
            }
        }
        flush();
        std::sort(out.begin(), out.end());
        return out;
    }
    /* The lines the enabled power-off entries give, in the same form. */
    std::vector<std::string> LinesOfPowerSchedule()
    {
        VELM_POWER_SCHED e[VELM_POWER_SCHED_MAX];
        int n = VELMAutoPowerConfGet(VELM_POWER_SECTION_OFF, VELM_POWER_SCHED_MAX, e);
        std::vector<std::string> out;
        for (int i = 0; i < n; ++i) {
            if (e[i].enabled)
                out.push_back(std::to_string(e[i].minute) + "\t" + std::to_string(e[i].hour) + " " +
                              VELM_SCHED_POWEROFF_CHECK);
        }
        std::sort(out.begin(), out.end());
        return out;
    }
    std::string Files()
    {
        std::string out;
        for (const char *f : {VELM_SCHED_TASK_FILE, VELM_SCHED_TASK_FILE_PERSIST, "/etc/crontab", VELM_POWER_SCHED_CONF})
            out += (sb.Exists(f) ? sb.Read(f) : "-") + "|";
        return out;
    }
    /* Whether the files agree; what they hold otherwise. */
    ::testing::AssertionResult Agree()
    {
        std::string said;
        if (sb.Exists(VELM_SCHED_TASK_FILE_PERSIST) &&
            sb.Read(VELM_SCHED_TASK_FILE_PERSIST) != sb.Read(VELM_SCHED_TASK_FILE))
            said += "the task files differ\n";
        if (CrontabLines(VELM_SCHED_TASK_RUNNER) != LinesOfTaskFile())
            said += "the crontab's task lines are not those of the task file\n";
        if (CrontabLines(VELM_SCHED_POWEROFF_CHECK) != LinesOfPowerSchedule())
            said += "the crontab's power-off lines are not those of the power schedule\n";
        if (sb.Exists(velm::kCrontabJournal))
            said += "the journal stays\n";
        if (said.empty())
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << said << "task file:\n" << sb.Read(VELM_SCHED_TASK_FILE) << "crontab:\n"
               << sb.Read("/etc/crontab") << "power schedule:\n"
               << (sb.Exists(VELM_POWER_SCHED_CONF) ? sb.Read(VELM_POWER_SCHED_CONF) : "");
    }
};

TEST_F(SchedCutOff, EveryStepOfEveryChangeThenEveryRoadThatFinishesIt)
{
    struct Change {
        const char *name;
        std::function<int()> run;
    } changes[] = {
        {"a new task", [] { return SaveTask(5) > 0 ? 0 : 1; }},
        {"a task removed", [] { return velm::SchedBackends().slots[0].remove(1) == 1 ? 0 : 1; }},
        {"a task edited", [] { return EditTask(2, 9) == 0 ? 0 : 1; }},
        {"a power-off entry added", [] { return SavePowerOff(23) == 0 ? 0 : 1; }},
    };
    struct Road {
        const char *name;
        std::function<int()> finish;
    } roads[] = {
        {"the crontab backend's sync", [this] { return Backend(0).sync(); }},
        {"the power backend's sync", [this] { return Backend(1).sync(); }},
        {"the next new task", [] { return SaveTask(7) > 0 ? 0 : -1; }},
        {"the next edit", [] { return EditTask(2, 8); }},
        {"the next power entry", [] { return SavePowerOff(21); }},
        {"the next crontab writer",
         [] {
             return VELMCrontabUpdate("/usr/bin/another", "0\t2\t*\t*\t*\troot\t/usr/bin/another", 0);
         }},
    };
    sb.Write("/etc/crontab", kOther);
    ASSERT_EQ(SaveTask(3), 1);
    ASSERT_EQ(SaveTask(4), 2);
    ASSERT_EQ(SavePowerOff(22), 0);
    ASSERT_TRUE(Agree());
    const std::vector<std::string> files = {VELM_SCHED_TASK_FILE, VELM_SCHED_TASK_FILE_PERSIST, "/etc/crontab",
                                            VELM_POWER_SCHED_CONF};
    std::vector<std::string> start;
    for (const std::string &f : files)
        start.push_back(sb.Read(f));
    auto reset = [&] {
        for (size_t i = 0; i < files.size(); ++i)
            sb.Write(files[i], start[i]);
    };
    for (const Change &change : changes) {
        for (const Road &road : roads) {
            // What the road leaves after no change, and after the whole change.
            reset();
            ASSERT_EQ(road.finish(), 0);
            const std::string oldFiles = Files();
            reset();
            ASSERT_EQ(velmtest::WaitChild(velmtest::ForkRun([&] { return change.run(); })), 0);
            ASSERT_EQ(road.finish(), 0);
            const std::string newFiles = Files();
            size_t cuts = 0;
            for (size_t at = 1;; ++at) {
                SCOPED_TRACE(std::string(change.name) + ", cut at call " + std::to_string(at) + ", then " +
                             road.name);
                reset();
                pid_t pid = velmtest::ForkRun([&] {
                    gReal = vlib::gChangeSetCalls;
                    gCalls = 0;
                    gCutAt = at;
                    gCommitted = false;
                    vlib::gChangeSetCalls = {CutWrite, gReal.fsync, CutRename, CutLink, gReal.read};
                    return change.run();
                });
                const int status = velmtest::WaitChild(pid);
                if (status != kCutExit && status != kCutExitCommitted) {
                    ASSERT_EQ(status, 0) << "the change runs whole";
                    break;
                }
                ++cuts;
                EXPECT_EQ(road.finish(), 0);
                EXPECT_TRUE(Agree());
                // Put back when it was cut off before it was recorded as made, kept after.
                EXPECT_EQ(Files(), status == kCutExit ? oldFiles : newFiles);
            }
            EXPECT_GT(cuts, 2u) << change.name;
        }
    }
}

}  // namespace
