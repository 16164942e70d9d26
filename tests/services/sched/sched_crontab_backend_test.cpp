// The crontab backend through the task operations and the backend table: numbering, both
// task files, the crontab lines, the lock between processes, damaged and missing files,
// planted links, the cron daemon's signal, run-now and the plugin event.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "../support/planted.hpp"
#include "../support/signal_child.hpp"
#include "change_fault.hpp"
#include "cut_sweep.hpp"
#include "files_fork.hpp"
#include "powercut.hpp"
#include "sched/backends/backends.hpp"
#include "sched/sched_int.hpp"
#include "planted.hpp"
#include "sched_fixture.hpp"
#include "velm/crontab.h"
#include "vlib/walk.hpp"

using velmtest::LogCapture;
using velmtest::SchedTest;
using velmtest::TaskPtr;

namespace {

const char kOther[] = "0\t1\t*\t*\t*\troot\t/usr/bin/other --keep\n";

class SchedCrontab : public SchedTest {
protected:
    void SetUp() override
    {
        SchedTest::SetUp();
        sb.Write("/etc/crontab", kOther);
        ASSERT_EQ(VELMSchedBackendInit(), 0);
    }
    const VELM_SCHED_BACKEND &Backend() { return velm::SchedBackends().slots[0]; }

    /* A new task of the crontab backend with the given times, saved; its id or -1. */
    int Save(int type, unsigned hour, unsigned minute, const char *week = "1111111",
             int state = 1)
    {
        TaskPtr t(VELMSchedTaskAlloc());
        t->type = type;
        t->runHour = hour;
        t->runMin = minute;
        t->state = state;
        snprintf(t->szWeek, sizeof(t->szWeek), "%s", week);
        snprintf(t->szCmd, sizeof(t->szCmd), "echo run\n");
        snprintf(t->szApp, sizeof(t->szApp), "VELM.TWK.TaskScheduler.Script");
        return VELMSchedTaskSave(t.get()) == 0 ? t->id : -1;
    }
    std::string Tab() { return sb.Read("/etc/crontab"); }
    /* The crontab lines that start the task runner. */
    std::vector<std::string> TaskLines()
    {
        std::vector<std::string> out;
        std::istringstream in(Tab());
        std::string line;
        while (std::getline(in, line)) {
            if (line.find(VELM_SCHED_TASK_RUNNER) != std::string::npos)
                out.push_back(line);
        }
        return out;
    }
    std::vector<std::string> Sections(const char *file)
    {
        std::vector<std::string> out;
        if (!sb.Exists(file))
            return out;
        std::istringstream in(sb.Read(file));
        std::string line;
        while (std::getline(in, line)) {
            if (!line.empty() && line[0] == '[')
                out.push_back(line);
        }
        return out;
    }
    static std::string Line(const char *timeFields, int id)
    {
        return std::string(timeFields) + "root\t/tmp/velmschedtask --run id=" + std::to_string(id);
    }
};

TEST_F(SchedCrontab, FirstTaskOfAnEmptySystem)
{
    TaskPtr t(VELMSchedTaskAlloc());
    snprintf(t->szCmd, sizeof(t->szCmd), "/usr/bin/backup --all");
    t->runHour = 2;
    t->runMin = 30;
    ASSERT_EQ(VELMSchedTaskSave(t.get()), 0);
    EXPECT_EQ(t->id, 1);
    EXPECT_STREQ(t->szName, "Task 1");
    EXPECT_EQ(Sections(VELM_SCHED_TASK_FILE), (std::vector<std::string>{"[1]"}));
    EXPECT_EQ(sb.Read(VELM_SCHED_TASK_FILE), sb.Read(VELM_SCHED_TASK_FILE_PERSIST));
    EXPECT_EQ(Tab(), std::string(kOther) + Line("30\t2\t*\t*\t*\t", 1) + "\n");
    EXPECT_TRUE(sb.Read(VELM_SCHED_TASK_FILE).find("cmd=L3Vzci9iaW4vYmFja3VwIC0tYWxs\n") !=
                std::string::npos);

    TaskPtr back = velmtest::ZeroTask();
    ASSERT_EQ(VELMSchedTaskLoad(1, back.get()), 0);
    EXPECT_STREQ(back->szCmd, "/usr/bin/backup --all");
    EXPECT_EQ(back->backend, VELM_SCHED_BACKEND_SCHEDULE);
    EXPECT_STREQ(back->szNextTriggerTime, "2014-05-15 02:30");
    /* No edit copy is left behind. */
    for (const std::string &name : sb.List("/tmp"))
        EXPECT_EQ(name.find("scheduled_tasks."), std::string::npos) << name;
}

// The task files hold every task's command: root's alone, also when found readable. A
// value reads back as it was saved, blanks at its ends included; one in double quotes
// loses them, as the conversion steps that store quoted texts count on.
TEST_F(SchedCrontab, TaskFilesAreRootsAloneAndKeepEveryValueAsWritten)
{
    ASSERT_EQ(Save(1, 3, 0), 1);
    for (const char *file : {VELM_SCHED_TASK_FILE, VELM_SCHED_TASK_FILE_PERSIST})
        ASSERT_EQ(chmod(sb.Path(file).c_str(), 0644), 0);
    const char *names[] = {" padded ", " \"quoted\" ", "\"", "plain", "tab\t"};
    for (const char *name : names) {
        SCOPED_TRACE(name);
        TaskPtr t(VELMSchedTaskAlloc());
        snprintf(t->szName, sizeof(t->szName), "%s", name);
        snprintf(t->szAppArgs, sizeof(t->szAppArgs), "%s", name);
        snprintf(t->szApp, sizeof(t->szApp), "VELM.TWK.TaskScheduler.Script");
        ASSERT_EQ(VELMSchedTaskSave(t.get()), 0);
        TaskPtr back = velmtest::ZeroTask();
        ASSERT_EQ(VELMSchedTaskLoad(t->id, back.get()), 0);
        EXPECT_STREQ(back->szName, name);
        EXPECT_STREQ(back->szAppArgs, name);
    }
    for (const char *file : {VELM_SCHED_TASK_FILE, VELM_SCHED_TASK_FILE_PERSIST}) {
        struct stat st;
        ASSERT_EQ(stat(sb.Path(file).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u) << file;
    }
    EXPECT_NE(sb.Read(VELM_SCHED_TASK_FILE).find("\nname=plain\n"), std::string::npos)
        << "a value the reader takes as it is is written as it is";
    TaskPtr quoted(VELMSchedTaskAlloc());
    snprintf(quoted->szAction, sizeof(quoted->szAction), "\"#smart:desc#\"");
    ASSERT_EQ(VELMSchedTaskSave(quoted.get()), 0);
    TaskPtr back = velmtest::ZeroTask();
    ASSERT_EQ(VELMSchedTaskLoad(quoted->id, back.get()), 0);
    EXPECT_STREQ(back->szAction, "#smart:desc#");
}

TEST_F(SchedCrontab, NewNumbersFillTheFirstGap)
{
    struct {
        std::vector<int> stored;
        int next;
    } cases[] = {{{1, 2, 4}, 3}, {{3, 4}, 1}, {{1, 2, 3}, 4}, {{}, 1}, {{2, 1}, 3}};
    for (const auto &c : cases) {
        std::string file;
        for (int id : c.stored)
            file += "[" + std::to_string(id) + "]\nid=" + std::to_string(id) + "\n";
        sb.Write(VELM_SCHED_TASK_FILE, file);
        TaskPtr t(VELMSchedTaskAlloc());
        EXPECT_EQ(t->szName, "Task " + std::to_string(c.next));
        snprintf(t->szName, sizeof(t->szName), "%s", "");
        ASSERT_EQ(VELMSchedTaskSave(t.get()), 0);
        EXPECT_EQ(t->id, c.next);
        EXPECT_EQ(t->szName, "Task " + std::to_string(c.next));
    }
}

TEST_F(SchedCrontab, CrontabLineOfEveryType)
{
    struct Case {
        const char *what;
        int type, state;
        const char *week;
        unsigned start[3], run[4];
        const char *fields;  // nullptr: no line
    } cases[] = {
        {"daily", 1, 1, "1111111", {0, 0, 0}, {2, 30, 0, 0}, "30\t2\t*\t*\t*\t"},
        {"repeated", 1, 1, "1111111", {0, 0, 0}, {8, 0, 4, 20}, "0\t8,12,16,20\t*\t*\t*\t"},
        {"repeated to 18", 1, 1, "1111111", {0, 0, 0}, {8, 0, 4, 18}, "0\t8,12,16\t*\t*\t*\t"},
        {"hourly", 1, 1, "1111111", {0, 0, 0}, {0, 5, 1, 23},
         "5\t0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23\t*\t*\t*\t"},
        {"weekly", 2, 1, "0100010", {0, 0, 0}, {7, 0, 0, 0}, "0\t7\t*\t*\t1,5\t"},
        {"yearly", 4, 1, "1111111", {2014, 12, 24}, {18, 0, 0, 0}, "0\t18\t24\t12\t*\t"},
        {"once", 0, 1, "1111111", {2014, 6, 1}, {12, 0, 0, 0}, "0\t12\t1\t6\t*\t"},
        {"monthly", 3, 1, "1111111", {2014, 1, 31}, {9, 15, 0, 0}, "15\t9\t31\t*\t*\t"},
        {"disabled", 1, 0, "1111111", {0, 0, 0}, {2, 30, 0, 0}, nullptr},
        {"disabled weekly without days", 2, 0, "0000000", {0, 0, 0}, {2, 30, 0, 0}, nullptr},
    };
    std::vector<std::string> expected;
    for (const Case &c : cases) {
        TaskPtr t(VELMSchedTaskAlloc());
        velmtest::SetTimes(t.get(), c.type, c.start, c.run);
        t->state = c.state;
        snprintf(t->szWeek, sizeof(t->szWeek), "%s", c.week);
        ASSERT_EQ(VELMSchedTaskSave(t.get()), 0) << c.what;
        if (c.fields)
            expected.push_back(Line(c.fields, t->id));
        EXPECT_EQ(TaskLines(), expected) << c.what;
    }
    /* Every task keeps its section, lined or not. */
    EXPECT_EQ(Sections(VELM_SCHED_TASK_FILE).size(), sizeof(cases) / sizeof(cases[0]));
}

TEST_F(SchedCrontab, SyncKeepsOtherProgramsLinesOwnerAndMode)
{
    sb.Write("/etc/crontab",
             std::string(kOther) + "5\t5\t*\t*\t*\troot\t/bin/x /tmp/velmschedtask --run id=9\n"
                                   "7\t7\t*\t*\t*\troot\t/bin/last-without-line-end",
             0600);
    ASSERT_EQ(Save(1, 3, 0), 1);
    EXPECT_EQ(Tab(), std::string(kOther) + "7\t7\t*\t*\t*\troot\t/bin/last-without-line-end\n" +
                         Line("0\t3\t*\t*\t*\t", 1) + "\n");
    struct stat st;
    ASSERT_EQ(stat(sb.Path("/etc/crontab").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);

    /* Without a crontab the save fails whole: the task files keep the tasks of before. */
    unlink(sb.Path("/etc/crontab").c_str());
    LogCapture log;
    EXPECT_EQ(Save(1, 4, 0), -1);
    EXPECT_TRUE(log.Contains("sync crontab failed"));
    EXPECT_EQ(Sections(VELM_SCHED_TASK_FILE).size(), 1u);
    EXPECT_EQ(Sections(VELM_SCHED_TASK_FILE_PERSIST).size(), 1u);
    EXPECT_FALSE(sb.Exists("/etc/crontab"));
}

TEST_F(SchedCrontab, EditAndRemove)
{
    ASSERT_EQ(Save(1, 3, 0), 1);
    ASSERT_EQ(Save(1, 4, 0), 2);
    TaskPtr t = velmtest::ZeroTask();
    ASSERT_EQ(VELMSchedTaskLoad(1, t.get()), 0);
    t->state = 0;
    snprintf(t->szName, sizeof(t->szName), "renamed");
    ASSERT_EQ(VELMSchedTaskSave(t.get()), 0);
    EXPECT_EQ(t->id, 1);
    EXPECT_EQ(TaskLines(), (std::vector<std::string>{Line("0\t4\t*\t*\t*\t", 2)}));
    TaskPtr back = velmtest::ZeroTask();
    ASSERT_EQ(VELMSchedTaskGetByID(1, back.get()), 0);
    EXPECT_STREQ(back->szName, "renamed");
    EXPECT_EQ(back->state, 0);

    const VELM_SCHED_BACKEND &b = Backend();
    struct stat before, after;
    ASSERT_EQ(stat(sb.Path("/etc/crontab").c_str(), &before), 0);
    EXPECT_EQ(b.remove(7), 0);
    ASSERT_EQ(stat(sb.Path("/etc/crontab").c_str(), &after), 0);
    EXPECT_EQ(before.st_ino, after.st_ino);  // not rewritten
    EXPECT_EQ(b.remove(2), 1);
    EXPECT_TRUE(TaskLines().empty());
    EXPECT_EQ(Tab(), kOther);
    EXPECT_EQ(Sections(VELM_SCHED_TASK_FILE), (std::vector<std::string>{"[1]"}));
    EXPECT_EQ(Sections(VELM_SCHED_TASK_FILE_PERSIST), (std::vector<std::string>{"[1]"}));
    VLIBCErrSet(0);
    EXPECT_EQ(VELMSchedTaskGetByID(2, back.get()), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_NOT_FOUND);
}

// Both task files and the crontab change as one: a change that fails at any file after the
// first leaves the three of before, byte for byte, and no name of its own behind.
TEST_F(SchedCrontab, AFailureAtAnyFileLeavesTheTaskFilesAndTheCrontabOfBefore)
{
    ASSERT_EQ(Save(1, 3, 0), 1);
    auto files = [&] {
        std::string text;
        for (const char *file : {VELM_SCHED_TASK_FILE_PERSIST, VELM_SCHED_TASK_FILE, "/etc/crontab"})
            text += sb.Read(file) + "|";
        for (const char *dir : {"/usr/velm/etc", "/tmp", "/etc"})
            for (const auto &e : std::filesystem::directory_iterator(sb.Path(dir)))
                text += " " + e.path().filename().string();
        return text;
    };
    const std::string before = files();
    for (const char *failing : {VELM_SCHED_TASK_FILE, "/etc/crontab"}) {
        SCOPED_TRACE(failing);
        velmtest::RenameFailsOnce fault(sb.Path(failing));
        EXPECT_EQ(Save(1, 4, 0), -1) << "a new task";
        EXPECT_TRUE(velmtest::RenameFailsOnce::Hit());
        EXPECT_EQ(files(), before);
    }
    ASSERT_EQ(Save(1, 4, 0), 2);
    EXPECT_EQ(TaskLines(), (std::vector<std::string>{Line("0\t3\t*\t*\t*\t", 1), Line("0\t4\t*\t*\t*\t", 2)}));
    EXPECT_EQ(sb.Read(VELM_SCHED_TASK_FILE), sb.Read(VELM_SCHED_TASK_FILE_PERSIST));
}

/* A power cut before any change of the task files or the crontab (and after the last):
 * once the next writer of the crontab (here the sync) has run, the three are old or new. */
TEST_F(SchedCrontab, APowerCutAnywhereEndsAllOldOrAllNew)
{
    ASSERT_EQ(Save(1, 3, 0), 1);
    const std::string persist = sb.Read(VELM_SCHED_TASK_FILE_PERSIST), work = sb.Read(VELM_SCHED_TASK_FILE),
                      tab = Tab();
    velmtest::PowerCut power(sb.Path("/.powercut"), {});
    std::vector<std::string> env = power.Env();
    env.push_back("VELM_ROOT=" + sb.Root());
    velmtest::CutRoad road;
    road.syncPoints = true;
    road.reset = [&] {
        /* A power cut empties /tmp: no edit copy of a cut run is there at the next. */
        for (const std::string &name : sb.List("/tmp"))
            if (name.rfind("scheduled_tasks.tmp.", 0) == 0)
                std::filesystem::remove_all(sb.Path("/tmp/" + name));
        sb.Write(VELM_SCHED_TASK_FILE_PERSIST, persist);
        sb.Write(VELM_SCHED_TASK_FILE, work);
        sb.Write("/etc/crontab", tab);
    };
    road.run = [&] { return velmtest::RunWithEnv({VELM_RUN_ROAD, "0", "task", "5"}, env); };
    road.recover = [&] { EXPECT_EQ(Backend().sync(), 0) << "the sync finishes a change cut off"; };
    road.files = [&] { return sb.Read(VELM_SCHED_TASK_FILE_PERSIST) + "|" + sb.Read(VELM_SCHED_TASK_FILE) + "|" + Tab(); };
    const velmtest::CutSweepResult r = velmtest::SweepPowerCuts(
        power, sb.Path("/.powercut"),
        {sb.Path(VELM_SCHED_TASK_FILE_PERSIST), sb.Path(VELM_SCHED_TASK_FILE), sb.Path("/etc/crontab"),
         sb.Path("/etc/.crontab.journal")},
        road);
    fprintf(stderr, "%s power-cut sweep: %zu points, %zu end old, %zu end new\n", "Task", r.points, r.olds, r.news);
    EXPECT_EQ(r.broken, "") << "old: " << r.oldFiles << "\nnew: " << r.newFiles;
    EXPECT_EQ(r.oldFiles, persist + "|" + work + "|" + tab);
    EXPECT_NE(r.newFiles.find(Line("0\t5\t*\t*\t*\t", 2)), std::string::npos) << r.newFiles;
    EXPECT_GT(r.points, 5u);
    EXPECT_GT(r.olds, 0u);
    EXPECT_GT(r.news, 0u);
}

/* A power cut at any step of a new task, an edit or a removal, then a restart: /tmp starts
 * empty, and start-up puts the runner there and makes the working file from the persistent
 * copy. The next call (here the sync) then finds the three files all old or all new: the
 * kept copy of the working file went with /tmp, so a put-back takes it from the persistent
 * copy put back. CI cuts the removal at every point, the others at a sample of them
 * (VELM_CUT_SWEEP=full: every point of each). */
TEST_F(SchedCrontab, APowerCutAnywhereThenARestartEndsAllOldOrAllNew)
{
    ASSERT_EQ(Save(1, 3, 0), 1);
    ASSERT_EQ(Save(1, 4, 0), 2);
    const std::string persist = sb.Read(VELM_SCHED_TASK_FILE_PERSIST), tab = Tab();
    velmtest::PowerCut power(sb.Path("/.powercut"), {});
    std::vector<std::string> env = power.Env();
    env.push_back("VELM_ROOT=" + sb.Root());
    const struct {
        const char *name;
        std::vector<std::string> argv;
        std::string line;  // a crontab line the change gives (or takes)
        bool added;
        size_t sample;
    } changes[] = {
        {"task 1 removed", {VELM_RUN_ROAD, "0", "task-remove", "1"}, Line("0\t3\t*\t*\t*\t", 1), false, 0},
        {"task 1 edited", {VELM_RUN_ROAD, "0", "task-edit", "1", "9"}, Line("0\t9\t*\t*\t*\t", 1), true, 6},
        {"a new task", {VELM_RUN_ROAD, "0", "task", "5"}, Line("0\t5\t*\t*\t*\t", 3), true, 6},
    };
    auto restart = [&] {
        std::filesystem::remove_all(sb.Path("/tmp"));
        sb.Mkdir("/tmp/lock");
        sb.Write(VELM_SCHED_TASK_RUNNER, "#!/bin/sh\n", 0755);
        if (sb.Exists(VELM_SCHED_TASK_FILE_PERSIST))
            sb.Write(VELM_SCHED_TASK_FILE, sb.Read(VELM_SCHED_TASK_FILE_PERSIST), 0600);
    };
    for (const auto &change : changes) {
        SCOPED_TRACE(change.name);
        velmtest::CutRoad road;
        road.syncPoints = true;
        road.sample = change.sample;
        road.reset = [&] {
            restart();
            sb.Write(VELM_SCHED_TASK_FILE_PERSIST, persist, 0600);
            sb.Write(VELM_SCHED_TASK_FILE, persist, 0600);
            sb.Write("/etc/crontab", tab);
        };
        road.run = [&] { return velmtest::RunWithEnv(change.argv, env); };
        road.recover = [&] {
            restart();
            EXPECT_EQ(Backend().sync(), 0) << "the sync finishes a change cut off";
        };
        road.files = [&] {
            std::string files = sb.Read(VELM_SCHED_TASK_FILE_PERSIST) + "|" + sb.Read(VELM_SCHED_TASK_FILE) + "|" + Tab();
            return sb.Exists(velm::kCrontabJournal) ? files + "|the journal stays" : files;
        };
        const velmtest::CutSweepResult r = velmtest::SweepPowerCuts(
            power, sb.Path("/.powercut"),
            {sb.Path(VELM_SCHED_TASK_FILE_PERSIST), sb.Path(VELM_SCHED_TASK_FILE), sb.Path("/etc/crontab"),
             sb.Path(velm::kCrontabJournal)},
            road);
        EXPECT_EQ(r.broken, "") << "old: " << r.oldFiles << "\nnew: " << r.newFiles;
        EXPECT_EQ(r.oldFiles, persist + "|" + persist + "|" + tab);
        EXPECT_EQ(r.newFiles.find(change.line) != std::string::npos, change.added) << r.newFiles;
        EXPECT_GT(r.olds, 0u);
        EXPECT_GT(r.news, 0u);
    }
}

TEST_F(SchedCrontab, ChangesStartFromThePersistentCopyWhenTheWorkingFileIsGone)
{
    ASSERT_EQ(Save(1, 3, 0), 1);
    ASSERT_EQ(Save(1, 4, 0), 2);
    unlink(sb.Path(VELM_SCHED_TASK_FILE).c_str());
    ASSERT_EQ(Save(1, 5, 0), 3);
    EXPECT_EQ(Sections(VELM_SCHED_TASK_FILE_PERSIST),
              (std::vector<std::string>{"[1]", "[2]", "[3]"}));
    EXPECT_EQ(sb.Read(VELM_SCHED_TASK_FILE), sb.Read(VELM_SCHED_TASK_FILE_PERSIST));
    EXPECT_EQ(TaskLines().size(), 3u);

    unlink(sb.Path(VELM_SCHED_TASK_FILE).c_str());
    EXPECT_EQ(Backend().remove(2), 1);
    EXPECT_EQ(Sections(VELM_SCHED_TASK_FILE), (std::vector<std::string>{"[1]", "[3]"}));

    /* With neither file the change writes the one task to both places. */
    unlink(sb.Path(VELM_SCHED_TASK_FILE).c_str());
    unlink(sb.Path(VELM_SCHED_TASK_FILE_PERSIST).c_str());
    EXPECT_EQ(Backend().remove(1), 0);
    ASSERT_EQ(Save(1, 6, 0), 1);
    EXPECT_EQ(Sections(VELM_SCHED_TASK_FILE), (std::vector<std::string>{"[1]"}));
    EXPECT_EQ(Sections(VELM_SCHED_TASK_FILE_PERSIST), (std::vector<std::string>{"[1]"}));
}

// A section that cannot be read (a key missing, times no saved task has, the number of
// another task) is not listed, its number is not given again and its crontab line stays
// through the next sync.
TEST_F(SchedCrontab, DamagedSectionIsSkippedButKeepsItsNumberAndLine)
{
    const struct {
        const char *original, *replacement, *log;
    } damages[] = {
        {"run hour=3\n", "", "Init task from hash failed"},
        {"run hour=3\n", "run hour=2015\n", "Bad schedule of task [1]"},
        {"id=1\n", "id=2\n", "Section [1] holds the number of task [2]"},
    };
    for (const auto &d : damages) {
        SCOPED_TRACE(d.log);
        unlink(sb.Path(VELM_SCHED_TASK_FILE).c_str());
        unlink(sb.Path(VELM_SCHED_TASK_FILE_PERSIST).c_str());
        sb.Write(VELM_CRONTAB_PATH, "");
        ASSERT_EQ(Save(1, 3, 0), 1);
        ASSERT_EQ(Save(1, 4, 0), 2);
        std::string file = sb.Read(VELM_SCHED_TASK_FILE);
        size_t at = file.find(d.original);
        ASSERT_NE(at, std::string::npos);
        ASSERT_LT(at, file.find("[2]")) << "the damage is in section 1";
        file.replace(at, strlen(d.original), d.replacement);
        sb.Write(VELM_SCHED_TASK_FILE, file);
        LogCapture log;
        PVELM_SCHED_TASK list = nullptr;
        EXPECT_EQ(Backend().list_get(&list, nullptr), 1);
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->id, 2);
        VELMSchedTaskListFree(&list);
        EXPECT_TRUE(log.Contains(d.log)) << log.All();

        ASSERT_EQ(Save(1, 5, 0), 3);
        EXPECT_EQ(TaskLines(), (std::vector<std::string>{Line("0\t3\t*\t*\t*\t", 1),
                                                         Line("0\t4\t*\t*\t*\t", 2),
                                                         Line("0\t5\t*\t*\t*\t", 3)}));
        TaskPtr t = velmtest::ZeroTask();
        EXPECT_EQ(VELMSchedTaskGetByID(1, t.get()), -1);
    }
}

TEST_F(SchedCrontab, ListsAppendTheTasksTheFilterKeeps)
{
    ASSERT_EQ(Save(1, 3, 0), 1);
    ASSERT_EQ(Save(1, 4, 0, "1111111", 0), 2);
    ASSERT_EQ(Save(1, 5, 0), 3);
    PVELM_SCHED_TASK list = velmtest::ZeroTask().release();
    list->id = 99;
    EXPECT_EQ(Backend().list_get(&list, [](PVELM_SCHED_TASK t) { return t->state; }), 2);
    std::vector<int> ids;
    for (PVELM_SCHED_TASK p = list; p; p = p->next)
        ids.push_back(p->id);
    EXPECT_EQ(ids, (std::vector<int>{99, 3, 1}));
    EXPECT_EQ(list->next->backend, VELM_SCHED_BACKEND_SCHEDULE);
    VELMSchedTaskListFree(&list);
    EXPECT_EQ(Backend().list_get(nullptr, nullptr), -1);
    unlink(sb.Path(VELM_SCHED_TASK_FILE).c_str());
    EXPECT_EQ(Backend().list_get(&list, nullptr), 0);
    EXPECT_EQ(list, nullptr);
    TaskPtr t = velmtest::ZeroTask();
    EXPECT_EQ(Backend().get_by_id(1, t.get()), 0);
    EXPECT_EQ(t->state, VELM_SCHED_STATE_NOT_EXISTED);
}

// The records of a listing are kept for the next ones once freed: every record made
// again, from a listing or alone, is zeroed as a new one, whatever the one before held.
TEST_F(SchedCrontab, RecordsMadeAfterAListingAreZeroedAsNewOnes)
{
    for (int i = 0; i < 12; i++) {
        TaskPtr t(VELMSchedTaskAlloc());
        memset(t->szName, 'n', sizeof(t->szName) - 1);
        snprintf(t->szCmd, sizeof(t->szCmd), "echo %d", i);
        snprintf(t->szApp, sizeof(t->szApp), "VELM.TWK.TaskScheduler.Script");
        ASSERT_EQ(VELMSchedTaskSave(t.get()), 0) << i;
    }
    // Bytes after the text of a field the listing fills: as made, zero.
    auto tailZero = [](const char *field, size_t cb) {
        for (size_t i = strnlen(field, cb); i < cb; i++)
            if (field[i] != 0)
                return false;
        return true;
    };
    for (int round = 0; round < 3; round++) {
        PVELM_SCHED_TASK list = nullptr;
        ASSERT_EQ(Backend().list_get(&list, nullptr), 12);
        for (PVELM_SCHED_TASK p = list; p; p = p->next) {
            EXPECT_TRUE(tailZero(p->szNextTriggerTime, sizeof(p->szNextTriggerTime)) &&
                        tailZero(p->szEditForm, sizeof(p->szEditForm)) &&
                        tailZero(p->szAction, sizeof(p->szAction)))
                << "round " << round << " task " << p->id;
            EXPECT_EQ(strlen(p->szName), sizeof(p->szName) - 1) << p->id;
        }
        // The records dirtied to their ends before they go back.
        for (PVELM_SCHED_TASK p = list; p; p = p->next) {
            memset(p->szNextTriggerTime, 'x', sizeof(p->szNextTriggerTime));
            memset(p->szEditForm, 'x', sizeof(p->szEditForm));
            memset(p->szAction, 'x', sizeof(p->szAction));
        }
        VELMSchedTaskListFree(&list);
    }
    // A single record made after them is the default task on zeroes, as calloc gives it.
    TaskPtr fresh = velmtest::ZeroTask();
    fresh->backend = VELM_SCHED_BACKEND_SCHEDULE;
    ASSERT_EQ(VELMSchedTaskGetDefault(fresh.get()), 0);
    TaskPtr made(VELMSchedTaskAlloc());
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(memcmp(made.get(), fresh.get(), sizeof(VELM_SCHED_TASK)), 0);
}

TEST_F(SchedCrontab, OutOfRangeTimesAreRefusedAndNothingIsStored)
{
    struct Case {
        const char *what;
        int type;
        unsigned start[3], run[4];
    } cases[] = {
        {"run hour 24", 1, {0, 0, 0}, {24, 0, 0, 0}},
        {"run minute 60", 1, {0, 0, 0}, {1, 60, 0, 0}},
        {"repeat hour 24", 1, {0, 0, 0}, {1, 0, 24, 23}},
        {"last work hour 24", 1, {0, 0, 0}, {1, 0, 1, 24}},
        {"once in month 13", 0, {2014, 13, 1}, {1, 0, 0, 0}},
        {"once on 31 June", 0, {2014, 6, 31}, {1, 0, 0, 0}},
        {"once on 29 Feb 2015", 0, {2015, 2, 29}, {1, 0, 0, 0}},
        {"monthly on day 0", 3, {2014, 1, 0}, {1, 0, 0, 0}},
        {"monthly on day 32", 3, {2014, 1, 32}, {1, 0, 0, 0}},
        {"monthly in month 0", 3, {2014, 0, 5}, {1, 0, 0, 0}},
        {"yearly on 30 Feb", 4, {2014, 2, 30}, {1, 0, 0, 0}},
    };
    for (const Case &c : cases) {
        TaskPtr t(VELMSchedTaskAlloc());
        velmtest::SetTimes(t.get(), c.type, c.start, c.run);
        VLIBCErrSet(0);
        EXPECT_EQ(Backend().create(t.get()), -1) << c.what;
        EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM) << c.what;
    }
    EXPECT_FALSE(sb.Exists(VELM_SCHED_TASK_FILE));
    EXPECT_FALSE(sb.Exists(VELM_SCHED_TASK_FILE_PERSIST));
    EXPECT_EQ(Tab(), kOther);
    ASSERT_EQ(Save(1, 3, 0), 1);
    TaskPtr t = velmtest::ZeroTask();
    ASSERT_EQ(VELMSchedTaskLoad(1, t.get()), 0);
    t->runMin = 75;
    EXPECT_EQ(VELMSchedTaskSave(t.get()), -1);
    ASSERT_EQ(VELMSchedTaskLoad(1, t.get()), 0);
    EXPECT_EQ(t->runMin, 0u);
}

// The weekday field as cron reads it: the days 0 (Sunday) to 6 of the list, "*" all.
std::set<int> CronDays(const std::string &line)
{
    std::istringstream in(line);
    std::string field;
    for (int i = 0; i < 5; ++i)
        in >> field;
    std::set<int> days;
    if (field == "*")
        return {0, 1, 2, 3, 4, 5, 6};
    std::istringstream list(field);
    std::string day;
    while (std::getline(list, day, ','))
        days.insert(day == "7" ? 0 : std::stoi(day));
    return days;
}

// A week is seven '0' or '1' characters; an enabled weekly task needs a day, or cron would
// never run it. What is refused stores nothing; what is saved runs on its days.
TEST_F(SchedCrontab, WeeksAtTheirEdges)
{
    struct Case {
        const char *week;
        int type, state;
        bool saved;
        std::set<int> days;  // cron's days of the saved line; empty: no line
    } cases[] = {
        {"0100010", 2, 1, true, {1, 5}},
        {"1000001", 2, 1, true, {0, 6}},
        {"1111111", 2, 1, true, {0, 1, 2, 3, 4, 5, 6}},
        {"0000000", 2, 1, false, {}},
        {"0000000", 2, 0, true, {}},
        {"0000000", 1, 1, true, {0, 1, 2, 3, 4, 5, 6}},
        {"1x1\n[1]", 2, 1, false, {}},
        {"1x1\n[1]", 1, 1, false, {}},
        {"111111", 2, 1, false, {}},
        {"1111112", 2, 1, false, {}},
        {"", 1, 1, false, {}},
        {"0000001", 2, 1, true, {6}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.week) + " type " + std::to_string(c.type));
        sb.Write("/etc/crontab", kOther);
        unlink(sb.Path(VELM_SCHED_TASK_FILE).c_str());
        unlink(sb.Path(VELM_SCHED_TASK_FILE_PERSIST).c_str());
        VLIBCErrSet(0);
        int id = Save(c.type, 4, 10, c.week, c.state);
        if (!c.saved) {
            EXPECT_EQ(id, -1);
            EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
            EXPECT_FALSE(sb.Exists(VELM_SCHED_TASK_FILE));
            EXPECT_EQ(Tab(), kOther);
            continue;
        }
        ASSERT_EQ(id, 1);
        std::vector<std::string> lines = TaskLines();
        ASSERT_EQ(lines.size(), c.days.empty() ? 0u : 1u);
        if (!c.days.empty())
            EXPECT_EQ(CronDays(lines[0]), c.days) << lines[0];
    }
}

// The runner cron starts as root lies in /tmp: a task line is written only while it is a
// file of this system there (or nothing is). Whatever else stands in its place, no task
// line stays in the crontab, the save fails with a code that says why and stores nothing,
// and the planted object is never touched; a sound runner brings every enabled task's line
// back.
TEST_F(SchedCrontab, NoTaskLineRunsARunnerThatIsNotThisSystems)
{
    const std::string runner = VELM_SCHED_TASK_RUNNER;
    sb.Write("/etc/rootfile", "#!/bin/sh\n", 0755);
    struct Case {
        const char *what;
        int code;
        void (*plant)(velmtest::Sandbox &sb, const std::string &at);
    } cases[] = {
        {"another user's link to a root file", VLIB_ERR_ACCESS,
         [](velmtest::Sandbox &sb, const std::string &at) {
             std::string target = sb.Path("/etc/rootfile"), path = sb.Path(at);
             velmtest::PlantAsOther([&] { return symlink(target.c_str(), path.c_str()) == 0; });
         }},
        {"another user's file", VLIB_ERR_ACCESS,
         [](velmtest::Sandbox &sb, const std::string &at) {
             std::string path = sb.Path(at);
             velmtest::PlantAsOther([&] {
                 int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0755);
                 return fd >= 0 && write(fd, "#!/bin/sh\nid\n", 13) == 13 && close(fd) == 0;
             });
         }},
        {"another user's FIFO", VLIB_ERR_ACCESS,
         [](velmtest::Sandbox &sb, const std::string &at) {
             std::string path = sb.Path(at);
             velmtest::PlantAsOther([&] { return mkfifo(path.c_str(), 0755) == 0; });
         }},
        {"root's file the group can write", VLIB_ERR_ACCESS,
         [](velmtest::Sandbox &sb, const std::string &at) {
             sb.Write(at, "#!/bin/sh\n", 0775);
         }},
        {"a hard link to a root file", VLIB_ERR_ACCESS,
         [](velmtest::Sandbox &sb, const std::string &at) {
             ASSERT_EQ(link(sb.Path("/etc/rootfile").c_str(), sb.Path(at).c_str()), 0);
         }},
        {"a folder", VLIB_ERR_ACCESS,
         [](velmtest::Sandbox &sb, const std::string &at) { sb.Mkdir(at); }},
    };
    chmod(sb.Path("/tmp").c_str(), 01777);  // /tmp as every user may write it
    sb.Write(runner, "#!/bin/sh\n", 0755);  // installed by the system, which records it there
    ASSERT_EQ(Save(1, 3, 0), 1);
    const std::string first = Line("0\t3\t*\t*\t*\t", 1);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(sb.Path(runner));
        c.plant(sb, runner);
        LogCapture log;
        VLIBCErrSet(0);
        EXPECT_EQ(Save(1, 5, 0), -1);
        EXPECT_EQ(VLIBCErrGet(), c.code);
        EXPECT_TRUE(log.Contains("no task line is written")) << log.All();
        EXPECT_EQ(Tab(), kOther) << "the other programs' lines stay, no task line does";
        EXPECT_EQ(Sections(VELM_SCHED_TASK_FILE).size(), 1u) << "the refused task is not stored";
        EXPECT_EQ(sb.Read("/etc/rootfile"), "#!/bin/sh\n");
    }
    std::filesystem::remove_all(sb.Path(runner));
    sb.Write(runner, "#!/bin/sh\n", 0755);
    ASSERT_EQ(Save(1, 6, 0), 2);
    EXPECT_EQ(Tab(), std::string(kOther) + first + "\n" + Line("0\t6\t*\t*\t*\t", 2) + "\n");
}

// The system installs the runner at every start, after a conversion step may have saved
// its tasks: while nothing is at its name every change goes on and the crontab keeps the
// line of every enabled task that stays.
TEST_F(SchedCrontab, AMissingRunnerStopsNoTask)
{
    ASSERT_EQ(Save(1, 3, 0), 1);
    ASSERT_EQ(Save(1, 4, 0), 2);
    ASSERT_EQ(unlink(sb.Path(VELM_SCHED_TASK_RUNNER).c_str()), 0);
    EXPECT_EQ(Backend().remove(1), 1);
    EXPECT_EQ(TaskLines(), (std::vector<std::string>{Line("0\t4\t*\t*\t*\t", 2)}));
    EXPECT_EQ(Save(1, 5, 0), 1) << "a task saved before the runner is installed";
    EXPECT_EQ(Backend().sync(), 0);
    EXPECT_EQ(TaskLines(), (std::vector<std::string>{Line("0\t5\t*\t*\t*\t", 1), Line("0\t4\t*\t*\t*\t", 2)}));
    EXPECT_EQ(Sections(VELM_SCHED_TASK_FILE), (std::vector<std::string>{"[2]", "[1]"}));
}

TEST_F(SchedCrontab, PlantedLinksAreReplacedNotFollowed)
{
    sb.Write("/etc/victim", "keep me\n");
    std::filesystem::create_symlink(sb.Path("/etc/victim"), sb.Path(VELM_SCHED_TASK_FILE_PERSIST));
    /* The old predictable edit copy name, planted as a link. */
    std::string oldCopy = "/tmp/scheduled_tasks.tmp." + std::to_string(getpid());
    std::filesystem::create_symlink(sb.Path("/etc/victim"), sb.Path(oldCopy));
    ASSERT_EQ(Save(1, 3, 0), 1);
    EXPECT_EQ(sb.Read("/etc/victim"), "keep me\n");
    EXPECT_FALSE(std::filesystem::is_symlink(sb.Path(VELM_SCHED_TASK_FILE_PERSIST)));
    EXPECT_EQ(Sections(VELM_SCHED_TASK_FILE_PERSIST), (std::vector<std::string>{"[1]"}));
}

/* Ends the process as a cut would where the change records its first staged file: the edit
 * copy is made by then. */
ssize_t CutAtFirstStage(int fd, const void *pData, size_t cb)
{
    if (std::string(static_cast<const char *>(pData), cb).rfind("F\t", 0) == 0)
        _exit(9);
    return write(fd, pData, cb);
}

/* A change killed while it holds its private edit copy leaves it in /tmp only until the next
 * change, which removes it; a change that ends leaves nothing there. */
TEST_F(SchedCrontab, AKilledChangeLeavesNoEditCopyBehind)
{
    ASSERT_EQ(Save(1, 3, 0), 1);
    auto copies = [&] {
        int n = 0;
        for (const std::string &name : sb.List("/tmp"))
            n += name.rfind("scheduled_tasks.tmp.", 0) == 0;
        return n;
    };
    EXPECT_EQ(copies(), 0);
    pid_t child = velmtest::ForkRun([&] {
        vlib::gChangeSetCalls.write = CutAtFirstStage;
        Save(1, 4, 0);
        return 0;
    });
    ASSERT_EQ(velmtest::WaitChild(child), 9);
    EXPECT_EQ(copies(), 1) << "the killed change's copy";
    ASSERT_EQ(Save(1, 5, 0), 2);
    EXPECT_EQ(copies(), 0);
    EXPECT_EQ(Sections(VELM_SCHED_TASK_FILE_PERSIST), (std::vector<std::string>{"[1]", "[2]"}));
}

TEST_F(SchedCrontab, APlantedWorkingFileIsNeitherReadNorCopied)
{
    ASSERT_EQ(Save(1, 3, 0), 1);
    sb.Write("/etc/secret", "[7]\nid=7\nsecret=yes\n", 0600);
    unlink(sb.Path(VELM_SCHED_TASK_FILE).c_str());
    std::filesystem::create_symlink(sb.Path("/etc/secret"), sb.Path(VELM_SCHED_TASK_FILE));
    PVELM_SCHED_TASK list = nullptr;
    EXPECT_EQ(Backend().list_get(&list, nullptr), 1) << "the working file is made again";
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->id, 1);
    VELMSchedTaskListFree(&list);
    TaskPtr t = velmtest::ZeroTask();
    EXPECT_EQ(Backend().get_by_id(7, t.get()), 0);
    ASSERT_EQ(Save(1, 4, 0), 2);
    EXPECT_EQ(sb.Read("/etc/secret"), "[7]\nid=7\nsecret=yes\n");
    EXPECT_FALSE(std::filesystem::is_symlink(sb.Path(VELM_SCHED_TASK_FILE)));
    EXPECT_EQ(Sections(VELM_SCHED_TASK_FILE), (std::vector<std::string>{"[1]", "[2]"}));
    EXPECT_EQ(sb.Read(VELM_SCHED_TASK_FILE_PERSIST).find("secret"), std::string::npos);
}

// A working file that another user (or anyone, through its mode) could write is set aside:
// the tasks come from the persistent copy, and nothing of the planted file reaches a file.
TEST_F(SchedCrontab, AForeignWorkingFileIsSetAsideAndMadeFromThePersistentCopy)
{
    struct {
        const char *name;
        uid_t owner;
        int mode;
    } cases[] = {{"another user's file", 4321, 0600}, {"root's file others can write", 0, 0666}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        unlink(sb.Path(VELM_SCHED_TASK_FILE).c_str());
        unlink(sb.Path(VELM_SCHED_TASK_FILE_PERSIST).c_str());
        sb.Write("/etc/crontab", kOther);
        ASSERT_EQ(Save(1, 3, 0), 1);
        /* The administrator's task 1, its hour and command changed by the planter. */
        std::string planted = sb.Read(VELM_SCHED_TASK_FILE);
        planted.replace(planted.find("run hour=3"), 10, "run hour=5");
        size_t cmd = planted.find("\ncmd=") + 5;
        planted.replace(cmd, planted.find('\n', cmd) - cmd, "id > /tmp/owned");
        sb.Write(VELM_SCHED_TASK_FILE, planted, c.mode);
        ASSERT_EQ(chown(sb.Path(VELM_SCHED_TASK_FILE).c_str(), c.owner, c.owner), 0);
        LogCapture log;
        PVELM_SCHED_TASK list = nullptr;
        EXPECT_EQ(Backend().list_get(&list, nullptr), 1);
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->runHour, 3u);
        VELMSchedTaskListFree(&list);
        EXPECT_TRUE(log.Contains("set aside")) << log.All();
        struct stat made;
        ASSERT_EQ(lstat(sb.Path(VELM_SCHED_TASK_FILE).c_str(), &made), 0);
        EXPECT_EQ(made.st_mode & 07777, 0600u) << "made again, root's alone";
        EXPECT_EQ(made.st_uid, 0u);
        sb.Write(VELM_SCHED_TASK_FILE, planted, c.mode);
        ASSERT_EQ(chown(sb.Path(VELM_SCHED_TASK_FILE).c_str(), c.owner, c.owner), 0);
        ASSERT_EQ(Save(1, 4, 0), 2);
        for (const char *file : {VELM_SCHED_TASK_FILE, VELM_SCHED_TASK_FILE_PERSIST, "/etc/crontab"})
            EXPECT_EQ(sb.Read(file).find("owned"), std::string::npos) << file;
        EXPECT_EQ(Sections(VELM_SCHED_TASK_FILE_PERSIST), (std::vector<std::string>{"[1]", "[2]"}));
        struct stat st;
        ASSERT_EQ(stat(sb.Path(VELM_SCHED_TASK_FILE).c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, 0u);
        EXPECT_EQ(st.st_mode & 022, 0u);
    }
}

// cron runs the runner in /tmp as root: a task line names it only while it is root's own
// file there. Another user's file (or a link, FIFO, hard link, open file, a second name of
// root's file of /tmp) in its place fails the save, stores nothing, and takes the lines
// already written out of the crontab.
TEST_F(SchedCrontab, NoTaskLineNamesARunnerThisSystemDidNotMake)
{
    ASSERT_EQ(chmod(sb.Path("/tmp").c_str(), 01777), 0);
    sb.Write("/etc/secret", "#!/bin/sh\n", 0700);
    const velmtest::HostFileState outside = velmtest::StateOf(sb.Path("/etc/secret"));
    std::string runner = sb.Path(VELM_SCHED_TASK_RUNNER);
    std::vector<velmtest::HostilePlant> plants(std::begin(velmtest::kHostilePlants), std::end(velmtest::kHostilePlants));
    plants.push_back(velmtest::kSecondNameOfRootsFile);
    for (const velmtest::HostilePlant &p : plants) {
        SCOPED_TRACE(p.name);
        unlink(sb.Path(VELM_SCHED_TASK_FILE).c_str());
        unlink(sb.Path(VELM_SCHED_TASK_FILE_PERSIST).c_str());
        sb.Write("/etc/crontab", kOther);
        sb.Write(VELM_SCHED_TASK_RUNNER, "#!/bin/sh\n", 0755);
        ASSERT_EQ(Save(1, 3, 0), 1);
        ASSERT_EQ(unlink(runner.c_str()), 0);
        p.plant(runner, sb.Path("/etc/secret"), "#!/bin/sh\nid > /tmp/owned\n");
        velmtest::LogCapture log;
        EXPECT_EQ(Save(1, 4, 0), -1);
        EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_ACCESS);
        EXPECT_TRUE(log.Contains("no task line is written")) << log.All();
        EXPECT_EQ(Sections(VELM_SCHED_TASK_FILE_PERSIST), (std::vector<std::string>{"[1]"}));
        EXPECT_EQ(Backend().sync(), -1);
        EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_ACCESS);
        EXPECT_EQ(Tab(), kOther) << "the task line is taken out, other lines stay";
        EXPECT_EQ(velmtest::StateOf(sb.Path("/etc/secret")), outside);
        unlink(runner.c_str());
    }
    /* Once the runner is the system's again, the next sync brings the task lines back. */
    sb.Write(VELM_SCHED_TASK_RUNNER, "#!/bin/sh\n", 0755);
    EXPECT_EQ(Backend().sync(), 0);
    EXPECT_EQ(TaskLines(), (std::vector<std::string>{Line("0\t3\t*\t*\t*\t", 1)}));
}

TEST_F(SchedCrontab, CronDaemonIsSignalledByItsNumberOnly)
{
    {
        velmtest::SignalChild crond;
        ASSERT_GT(crond.Pid(), 0);
        sb.Write(VELM_CROND_PID_PATH, std::to_string(crond.Pid()) + "\n");
        ASSERT_EQ(Save(1, 3, 0), 1);
        EXPECT_EQ(crond.FirstSignal(), SIGHUP);
    }
    sb.Write(VELM_CROND_PID_PATH, "`touch " + sb.Path("/pwned") + "`\n");
    LogCapture log;
    ASSERT_EQ(Save(1, 4, 0), 2);
    EXPECT_FALSE(sb.Exists("/pwned"));
    EXPECT_TRUE(log.Contains("Failed to hup crond."));
}

TEST_F(SchedCrontab, RunNowReportsHowTheCommandEnded)
{
    struct {
        const char *cmd;
        int cb;
        int status;
        const char *comment;
    } cases[] = {
        {"exit 0", 8, VELM_SCHED_RUN_OK, ""},
        {"exit 2", 8, VELM_SCHED_RUN_FAILED, "2"},
        {"exit 123", 3, VELM_SCHED_RUN_FAILED, "12"},
        {"kill -9 $$", 8, VELM_SCHED_RUN_SIGNALED, "9"},
        {"echo 'a b' > /dev/null; false", 8, VELM_SCHED_RUN_FAILED, "1"},
    };
    const VELM_SCHED_BACKEND &b = Backend();
    for (const auto &c : cases) {
        TaskPtr t = velmtest::ZeroTask();
        snprintf(t->szCmd, sizeof(t->szCmd), "%s", c.cmd);
        int status = -1;
        char comment[8] = "junk";
        ASSERT_EQ(b.run(t.get(), &status, comment, c.cb), 0) << c.cmd;
        EXPECT_EQ(status, c.status) << c.cmd;
        EXPECT_STREQ(comment, c.comment) << c.cmd;
    }
    TaskPtr t = velmtest::ZeroTask();
    int status;
    char comment[4];
    LogCapture log;
    EXPECT_EQ(b.run(nullptr, &status, comment, 4), -1);
    EXPECT_EQ(b.run(t.get(), nullptr, comment, 4), -1);
    EXPECT_EQ(b.run(t.get(), &status, nullptr, 4), -1);
    EXPECT_EQ(b.run(t.get(), &status, comment, 0), -1);
    EXPECT_TRUE(log.Contains("(0 < cbComment)"));
}

TEST_F(SchedCrontab, OperationsCheckArgumentsAndBackends)
{
    TaskPtr t = velmtest::ZeroTask();
    LogCapture log;
    VLIBCErrSet(0);
    EXPECT_EQ(VELMSchedTaskLoad(-2, t.get()), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
    EXPECT_EQ(VELMSchedTaskLoad(1, nullptr), -1);
    EXPECT_EQ(VELMSchedTaskSave(nullptr), -1);
    EXPECT_EQ(VELMSchedTaskGetDefault(nullptr), -1);
    EXPECT_EQ(VELMSchedTaskGetByID(1, nullptr), -1);
    VLIBCErrSet(0);
    EXPECT_EQ(VELMSchedTaskGetByID(12345, t.get()), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_NOT_FOUND);
    EXPECT_TRUE(log.Contains("No get_by_id backend is found for task [12345]"));
    t->backend = 5;
    EXPECT_EQ(VELMSchedTaskGetDefault(t.get()), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_NOT_FOUND);
    EXPECT_TRUE(log.Contains("No get_default backend (5) is found"));

    velm::SchedBackendTable before = velm::SchedBackends();
    EXPECT_EQ(VELMSchedBackendInit(), 0);
    EXPECT_EQ(memcmp(&before, &velm::SchedBackends(), sizeof(before)), 0);
    EXPECT_EQ(before.count, 2);
    EXPECT_STREQ(before.slots[0].szName, "velmschedule");
    EXPECT_EQ(before.slots[1].id, VELM_SCHED_BACKEND_AUTOPOWER);
    EXPECT_EQ(before.slots[0].is_own_id, nullptr);
    VELM_SCHED_BACKEND slot = {};
    EXPECT_EQ(velmschedule_init("velmautopower", &slot), -1);
    EXPECT_TRUE(log.Contains("backend name is mismatch for velmschedule!! [velmautopower]"));
    EXPECT_EQ(velmautopower_init(nullptr, &slot), -1);

    /* Load of id -1 gives the default task of the backend the caller set. */
    t->backend = VELM_SCHED_BACKEND_SCHEDULE;
    ASSERT_EQ(VELMSchedTaskLoad(-1, t.get()), 0);
    EXPECT_EQ(t->id, -1);
    EXPECT_STREQ(t->szName, "Task 1");
}

TEST_F(SchedCrontab, ConcurrentCreationsGetDistinctNumbers)
{
    const int kProcs = 8;
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    std::vector<pid_t> kids;
    for (int i = 0; i < kProcs; ++i) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(go[1]);
            char c;
            if (read(go[0], &c, 1) != 1)
                _exit(3);
            _exit(Save(1, (unsigned)i, 0) > 0 ? 0 : 1);
        }
        kids.push_back(pid);
    }
    close(go[0]);
    ASSERT_EQ(write(go[1], "gggggggg", kProcs), kProcs);
    close(go[1]);
    for (pid_t pid : kids) {
        int status = -1;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    std::vector<std::string> want;
    for (int i = 1; i <= kProcs; ++i)
        want.push_back("[" + std::to_string(i) + "]");
    std::vector<std::string> got = Sections(VELM_SCHED_TASK_FILE);
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, want);
    got = Sections(VELM_SCHED_TASK_FILE_PERSIST);
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, want);
    std::vector<std::string> lines = TaskLines();
    EXPECT_EQ(lines.size(), (size_t)kProcs);
    std::set<std::string> hours;
    for (const std::string &l : lines)
        hours.insert(l.substr(0, l.find("\t*")));
    EXPECT_EQ(hours.size(), (size_t)kProcs);
    EXPECT_EQ(Tab().rfind(kOther, 0), 0u);
}

TEST_F(SchedCrontab, ConversionStepRoadThroughTheAccessorsOnly)
{
    /* A backup task moved from an old crontab line: allocated, filled, saved, its number read. */
    TaskPtr t(VELMSchedTaskAlloc());
    ASSERT_TRUE(t);
    ASSERT_EQ(VELMSchedTaskSetID(t.get(), -1), 0);
    ASSERT_EQ(VELMSchedTaskSetCmd(t.get(), "/usr/velm/bin/velmlocalbkp -a \"Daily\""), 0);
    ASSERT_EQ(VELMSchedTaskSetState(t.get(), 1), 0);
    ASSERT_EQ(VELMSchedTaskSetName(t.get(), "Daily"), 0);
    ASSERT_EQ(VELMSchedTaskSetAppName(t.get(), "#backup:app_name#"), 0);
    ASSERT_EQ(VELMSchedTaskSetApp(t.get(), "VELM.TWK.BackupApp.LocalBackup"), 0);
    ASSERT_EQ(VELMSchedTaskSetAction(t.get(), "#tree:leaf_usbbkp#"), 0);
    ASSERT_EQ(VELMSchedTaskSetWeek(t.get(), "0101000"), 0);
    ASSERT_EQ(VELMSchedTaskSetTypeWeekly(t.get()), 0);
    ASSERT_EQ(VELMSchedTaskSetRunHour(t.get(), 2), 0);
    ASSERT_EQ(VELMSchedTaskSetRunMin(t.get(), 0), 0);
    ASSERT_EQ(VELMSchedTaskSetCanRunTaskSameTime(t.get(), 1), 0);
    ASSERT_EQ(VELMSchedTaskSetCanRunFromUI(t.get(), 0), 0);
    ASSERT_EQ(VELMSchedTaskSave(t.get()), 0);
    int32_t id = 0;
    ASSERT_EQ(VELMSchedTaskGetID(&id, t.get()), 0);
    EXPECT_EQ(id, 1);
    EXPECT_EQ(TaskLines(), (std::vector<std::string>{Line("0\t2\t*\t*\t1,3\t", 1)}));

    /* A later step loads it by number, changes its command and saves it again. */
    TaskPtr u(VELMSchedTaskAlloc());
    ASSERT_EQ(VELMSchedTaskLoad(id, u.get()), 0);
    ASSERT_EQ(VELMSchedTaskSetCmd(u.get(), "/usr/velm/bin/velmlocalbkp -a \"Da\\$ily\""), 0);
    ASSERT_EQ(VELMSchedTaskSave(u.get()), 0);
    TaskPtr v = velmtest::ZeroTask();
    ASSERT_EQ(VELMSchedTaskLoad(id, v.get()), 0);
    char cmd[128];
    ASSERT_EQ(VELMSchedTaskGetCmd(cmd, sizeof(cmd), v.get()), 0);
    EXPECT_STREQ(cmd, "/usr/velm/bin/velmlocalbkp -a \"Da\\$ily\"");
    char name[16];
    ASSERT_EQ(VELMSchedTaskGetName(name, sizeof(name), v.get()), 0);
    EXPECT_STREQ(name, "Daily");
    EXPECT_EQ(Sections(VELM_SCHED_TASK_FILE), (std::vector<std::string>{"[1]"}));

    /* A test schedule from the defaults of id -1. */
    TaskPtr w(VELMSchedTaskAlloc());
    ASSERT_EQ(VELMSchedTaskLoad(-1, w.get()), 0);
    ASSERT_EQ(VELMSchedTaskSetTypeDaily(w.get()), 0);
    ASSERT_EQ(VELMSchedTaskSetName(w.get(), "Test on disk 1"), 0);
    ASSERT_EQ(VELMSchedTaskSetRunHour(w.get(), 3), 0);
    ASSERT_EQ(VELMSchedTaskSetRunMin(w.get(), 30), 0);
    ASSERT_EQ(VELMSchedTaskSetCmd(w.get(), "/usr/velm/bin/velm_smart_test --type=quick --disk=sel sda"), 0);
    ASSERT_EQ(VELMSchedTaskSave(w.get()), 0);
    ASSERT_EQ(VELMSchedTaskGetID(&id, w.get()), 0);
    EXPECT_EQ(id, 2);
}

}  // namespace

namespace {

/* Plugin programs of the "task_scheduler" events that record their environment. */
class SchedPlugins : public SchedCrontab {
protected:
    void SetUp() override
    {
        if (geteuid() != 0)
            GTEST_SKIP() << "plugins run only when the superuser owns them";
        SchedCrontab::SetUp();
        sb.Mkdir("/dev");
        std::filesystem::create_symlink("/dev/null", sb.Path("/dev/null"));
        sb.Mkdir("/out");
        for (const char *event : {"task_create", "task_edit"}) {
            std::string dir = std::string("/usr/libexec/") + event;
            sb.Script(dir + "/record",
                      "if [ \"$1\" = --sdk-mod-ver ]; then echo 1.0; exit 0; fi\n"
                      "n=$(ls " + sb.Path("/out") + " | wc -l)\n"
                      "env | sort > " + sb.Path("/out") + "/$n." + event + ".$1\n");
        }
    }
    /* The runs so far, in order: "<event>.<stage>". */
    std::vector<std::string> Runs()
    {
        std::vector<std::string> names = sb.List("/out");
        std::sort(names.begin(), names.end());
        for (std::string &n : names)
            n = n.substr(n.find('.') + 1);
        return names;
    }
    std::map<std::string, std::string> Env(size_t run)
    {
        std::vector<std::string> names = sb.List("/out");
        std::sort(names.begin(), names.end());
        std::map<std::string, std::string> env;
        std::istringstream in(sb.Read("/out/" + names.at(run)));
        std::string line;
        while (std::getline(in, line))
            env[line.substr(0, line.find('='))] = line.substr(line.find('=') + 1);
        return env;
    }
};

TEST_F(SchedPlugins, CreateRunsTheAfterStageWithTheNewTask)
{
    TaskPtr t(VELMSchedTaskAlloc());
    std::string longName(40, 'n');
    snprintf(t->szName, sizeof(t->szName), "%s", longName.c_str());
    t->runHour = 6;
    ASSERT_EQ(VELMSchedTaskSave(t.get()), 0);
    ASSERT_EQ(Runs(), (std::vector<std::string>{"task_create.--post"}));
    std::map<std::string, std::string> env = Env(0);
    EXPECT_EQ(env["RESULT"], "0");
    EXPECT_EQ(env["NEW_TASK_ID"], "1");
    EXPECT_EQ(env["NEW_BACKEND"], "-2");
    EXPECT_EQ(env["NEW_NAME"], longName.substr(0, 31));
    EXPECT_EQ(env["NEW_HOUR"], "6");
    EXPECT_EQ(env["NEW_WEEK"], "1111111");
    EXPECT_EQ(env["NEW_STATE"], "1");
    EXPECT_EQ(env.count("ORG_TASK_ID"), 0u);

    /* A backend that does not exist: the creation fails, the after-stage still runs. */
    TaskPtr u(VELMSchedTaskAlloc());
    u->backend = 5;
    EXPECT_EQ(VELMSchedTaskSave(u.get()), -1);
    ASSERT_EQ(Runs().size(), 2u);
    EXPECT_EQ(Env(1)["RESULT"], "-1");
    EXPECT_EQ(Env(1)["NEW_BACKEND"], "5");
}

TEST_F(SchedPlugins, EditRunsBothStagesWithTheOldAndTheNewTask)
{
    ASSERT_EQ(Save(1, 3, 0), 1);
    TaskPtr t = velmtest::ZeroTask();
    ASSERT_EQ(VELMSchedTaskLoad(1, t.get()), 0);
    t->runHour = 9;
    ASSERT_EQ(VELMSchedTaskSave(t.get()), 0);
    ASSERT_EQ(Runs(), (std::vector<std::string>{"task_create.--post", "task_edit.--pre",
                                                "task_edit.--post"}));
    std::map<std::string, std::string> pre = Env(1), post = Env(2);
    EXPECT_EQ(pre["RESULT"], "0");
    EXPECT_EQ(pre["ORG_HOUR"], "3");
    EXPECT_EQ(pre["NEW_HOUR"], "9");
    EXPECT_EQ(post["ORG_TASK_ID"], "1");
    EXPECT_EQ(post["NEW_TASK_ID"], "1");
    EXPECT_EQ(post["RESULT"], "0");

    /* A stored task that cannot be read: no plugin runs and the edit fails. */
    sb.Write(VELM_SCHED_TASK_FILE, "[1]\nid=1\n");
    EXPECT_EQ(VELMSchedTaskSave(t.get()), -1);
    EXPECT_EQ(Runs().size(), 3u);
}

}  // namespace

