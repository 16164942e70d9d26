// Scheduler conversion steps on a sandbox crontab and the real task scheduler: the
// S.M.A.R.T. test schedules, the backup tasks' schedules and command lines, the scheduled
// power-off and the automatic update.
#include <gtest/gtest.h>
#include <unistd.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../../services/sched/sched_fixture.hpp"
#include "platform/clock.h"
#include "sandbox.hpp"
#include "updt/steps.h"
#include "velm/crontab.h"
#include "velm/sched.h"
#include "vlib/changeset.h"
#include "vlib/error.h"
#include "vlib/sectfile.h"

namespace {

using velmtest::TaskPtr;

const char kSmart[] = "/usr/velm/etc/smarttasks.info";
const char kLocal[] = "/etc/velmlocalbkp.conf";
const char kNet[] = "/etc/velmnetbkp.conf";
const char kLun[] = "/usr/velm/etc/lunbkp/lunbkptask.conf";
const char kOther[] = "0\t1\t*\t*\t*\troot\t/usr/bin/other --keep\n";

class SchedStep : public ::testing::Test {
protected:
    SchedStep()
    {
        for (const char *dir : {"/etc", "/tmp/lock", "/usr/velm/etc", "/var/run"})
            sb.Mkdir(dir);
        // Disks sda and sdb inside, sdc on eSATA, sdq and sdr on USB.
        sb.Write("/etc.defaults/velminfo.conf", "internalportcfg=\"0x3\"\nesataportcfg=\"0x4\"\n"
                                                "usbportcfg=\"0x30000\"\n");
        sb.Write("/etc/crontab", kOther);
        sb.Write(VELM_SCHED_TASK_RUNNER, "#!/bin/sh\n", 0755);  // the task runner, root's
        setenv("TZ", "UTC", 1);
        tzset();
        PLATClockVirtual(1400063400);  // 2014-05-14 10:30 UTC
        VLIBCErrSet(0);
    }
    ~SchedStep() override { PLATClockReal(); }

    std::string Tab() { return sb.Read("/etc/crontab"); }
    // The tasks the scheduler holds, by number.
    std::vector<TaskPtr> Tasks()
    {
        std::vector<TaskPtr> out;
        for (int id = 0; id < 32; id++) {
            TaskPtr t(VELMSchedTaskAlloc());
            if (VELMSchedTaskGetByID(id, t.get()) == 0 && t->id == id)
                out.push_back(std::move(t));
        }
        return out;
    }
    TaskPtr Task(int id)
    {
        TaskPtr t(VELMSchedTaskAlloc());
        if (VELMSchedTaskGetByID(id, t.get()) != 0)
            return nullptr;
        return t;
    }
    std::string Value(const char *file, const char *section, const char *key)
    {
        char value[1024];
        if (VLIBCFileGetSectionValue(sb.Path(file).c_str(), section, key, value, sizeof(value)) != 0)
            return "<absent>";
        return value;
    }
    // A task of the crontab backend with a command, saved; its number.
    int SaveTask(const char *cmd)
    {
        TaskPtr t(VELMSchedTaskAlloc());
        t->type = VELM_SCHED_TYPE_DAILY;
        t->state = VELM_SCHED_STATE_ENABLED;
        snprintf(t->szWeek, sizeof(t->szWeek), "1111111");
        snprintf(t->szCmd, sizeof(t->szCmd), "%s", cmd);
        snprintf(t->szApp, sizeof(t->szApp), "VELM.TWK.BackupApp.LocalBackup");
        EXPECT_EQ(VELMSchedTaskSave(t.get()), 0);
        return t->id;
    }
    // Runs the conversion in a child, puts the task files and the crontab back as they were,
    // then places the same change again through the crontab's journal and stops before the
    // commit: a save cut off after it placed its files.
    void CutOffAfterItsSave(const std::function<bool()> &convert, const char *input,
                            const std::string &inputText, const std::string &tab)
    {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            bool ok = convert();
            const std::string work = sb.Read(VELM_SCHED_TASK_FILE), newTab = sb.Read("/etc/crontab");
            unlink(sb.Path(VELM_SCHED_TASK_FILE).c_str());
            unlink(sb.Path(VELM_SCHED_TASK_FILE_PERSIST).c_str());
            sb.Write("/etc/crontab", tab);
            sb.Write(input, inputText);
            VLIB_CHANGE_SET *pSet = VLIBCChangeSetBegin(sb.Path("/etc/.crontab.journal").c_str(), 0, 0);
            ok = ok && pSet &&
                 VLIBCChangeSetStage(pSet, sb.Path(VELM_SCHED_TASK_FILE).c_str(), work.data(), work.size(), 0644) == 0 &&
                 VLIBCChangeSetStage(pSet, sb.Path("/etc/crontab").c_str(), newTab.data(), newTab.size(), -1) == 0 &&
                 VLIBCChangeSetApply(pSet) == 0;
            _exit(ok ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }

    velmtest::TzKeeper tz;
    velmtest::Sandbox sb;
    velmtest::LogCapture log;
};

TEST_F(SchedStep, SmartTestsBecomeTasks)
{
    sb.Write(kSmart, "sda\tquick\t7f\t3:30\nsdc\textended\t41\t23:05\nsdq\tquick\t2\t0:0\n");
    sb.Write("/etc/crontab", std::string("30\t3\t*\t*\t*\troot\t/usr/velm/bin/smartctl -t short /dev/sda\n") +
                                 kOther + "5\t23\t*\t*\t0,6\troot\t/usr/velm/bin/smartctl -t long /dev/sdc\n");
    ASSERT_EQ(UpdateSmartTasksToSched(), 0) << log.All();
    std::vector<TaskPtr> tasks = Tasks();
    ASSERT_EQ(tasks.size(), 3u) << log.All();
    const VELM_SCHED_TASK &a = *tasks[0];
    EXPECT_EQ(a.type, VELM_SCHED_TYPE_DAILY);
    EXPECT_STREQ(a.szName, "Test on disk 1");
    EXPECT_STREQ(a.szWeek, "1111111");
    EXPECT_EQ(a.runHour, 3u);
    EXPECT_EQ(a.runMin, 30u);
    EXPECT_EQ(a.lastWorkHour, 3u);
    EXPECT_EQ(a.repeatHour, 0u);
    EXPECT_EQ(a.state, VELM_SCHED_STATE_ENABLED);
    EXPECT_STREQ(a.szCmd, "/usr/velm/bin/velm_smart_test --type=quick --disk=sel sda");
    EXPECT_STREQ(a.szAppArgs, "{\"selected_disks\":\"sda\",\"test_range\":\"sel\",\"test_style\":\"quick\"}");
    // The action text holds its own double quotes; the task file's reader takes them off.
    EXPECT_STREQ(a.szAction, "#smart:smart_desc_quick_sel#");
    const std::string stored = sb.Read(VELM_SCHED_TASK_FILE);
    EXPECT_NE(stored.find("\naction=\"#smart:smart_desc_quick_sel#\"\n"), std::string::npos) << stored;
    EXPECT_NE(stored.find("\naction=\"#smart:smart_desc_extend_sel#\"\n"), std::string::npos) << stored;
    EXPECT_STREQ(a.szApp, "VELM.TWK.TaskScheduler.SMART");
    EXPECT_STREQ(a.szAppName, "#smart:smart_toolbar_smart_test#");
    EXPECT_EQ(a.canEditName, 1);
    EXPECT_EQ(a.canEditOwner, 0);
    EXPECT_EQ(a.canRunAppSameTime, 1);
    EXPECT_EQ(a.canRunFromUI, 1);
    EXPECT_EQ(a.listable, 1);
    const VELM_SCHED_TASK &c = *tasks[1];
    EXPECT_EQ(c.type, VELM_SCHED_TYPE_WEEKLY);
    EXPECT_STREQ(c.szWeek, "1000001");
    EXPECT_STREQ(c.szName, "Test on eSata");
    EXPECT_EQ(c.runHour, 23u);
    EXPECT_EQ(c.runMin, 5u);
    EXPECT_STREQ(tasks[2]->szName, "Test on sdq");
    EXPECT_STREQ(tasks[2]->szWeek, "0100000");
    EXPECT_FALSE(sb.Exists(kSmart));
    EXPECT_EQ(Tab().find("smartctl"), std::string::npos) << Tab();
    EXPECT_NE(Tab().find(kOther), std::string::npos) << Tab();
}

// A line that cannot be converted keeps its test: the file stays as it was, and so does
// the crontab line of its times; a converted line retires only a line of its own times,
// the one naming its disks first. The step reports that not all was converted.
TEST_F(SchedStep, SmartLinesNotConvertedKeepTheirCrontabLinesAndTheFile)
{
    const std::string smart = "sda;reboot\tquick\t7f\t1:00\n"
                              "sda\tquick\"}\t7f\t1:00\n"
                              "sda\t" + std::string(16, 'q') + "\t7f\t1:00\n" +
                              std::string(16, 's') + "\tquick\t7f\t1:00\n"
                              "sda\tquick\t7f\t24:00\n"
                              "sdc\tquick\t0\t6:00\n"
                              "garbage\n"
                              "\n"
                              "sda,sdb\tquick\t7f\t4:15\n"
                              "sdb\tquick\"x\t7f\t3:30\n"
                              "sda\tquick\t7f\t3:30\n";
    sb.Write(kSmart, smart);
    const std::string kept1 = "0\t1\t*\t*\t*\troot\t/usr/velm/bin/smartctl -t short /dev/sda\n";
    const std::string kept2 = "30\t3\t*\t*\t*\troot\t/usr/velm/bin/smartctl -t short /dev/sdb\n";
    sb.Write("/etc/crontab", kept1 + kOther + kept2 +
                                 "30\t3\t*\t*\t*\troot\t/usr/velm/bin/smartctl -t short /dev/sda\n"
                                 "15\t4\t*\t*\t*\troot\t/usr/velm/bin/smartctl -t short /dev/sda /dev/sdb\n");
    EXPECT_EQ(UpdateSmartTasksToSched(), -1) << log.All();
    std::vector<TaskPtr> tasks = Tasks();
    ASSERT_EQ(tasks.size(), 2u);
    EXPECT_STREQ(tasks[0]->szName, "Test on disk 1") << "the disk path parser reads the first disk";
    EXPECT_STREQ(tasks[0]->szCmd, "/usr/velm/bin/velm_smart_test --type=quick --disk=sel sda,sdb");
    EXPECT_TRUE(log.Contains("Skip malformed line of /usr/velm/etc/smarttasks.info")) << log.All();
    EXPECT_TRUE(log.Contains("8 line(s) of /usr/velm/etc/smarttasks.info not converted")) << log.All();
    const std::string converted[] = {"sda,sdb\tquick\t7f\t4:15\n", "sda\tquick\t7f\t3:30\n"};
    std::string left = smart;
    for (const std::string &line : converted)
        left.erase(left.find(line), line.size());
    EXPECT_EQ(sb.Read(kSmart), left.replace(left.find("\n\n"), 2, "\n")) << "only the converted lines go";
    EXPECT_EQ(Tab(), kept1 + kOther + kept2 + "15\t4\t*\t*\t*\troot\t" VELM_SCHED_TASK_RUNNER " --run id=1\n" +
                         "30\t3\t*\t*\t*\troot\t" VELM_SCHED_TASK_RUNNER " --run id=2\n");
}

// The next start-up runs the step again: the lines converted before are no longer in the
// file, so they make no second task and retire no crontab line of a test still waiting
// (here the one of sdb at 3:30, whose line was not converted).
TEST_F(SchedStep, SmartStepRunAgainConvertsOnlyWhatWasLeft)
{
    const std::string skipped = "sdb\tquick\"x\t7f\t3:30\n";
    sb.Write(kSmart, "sda\tquick\t7f\t3:30\n" + skipped + "sdc\tquick\t7f\t5:00\n");
    const std::string keptB = "30\t3\t*\t*\t*\troot\t/usr/velm/bin/smartctl -t short /dev/sdb\n";
    sb.Write("/etc/crontab", std::string(kOther) + keptB +
                                 "30\t3\t*\t*\t*\troot\t/usr/velm/bin/smartctl -t short /dev/sda\n"
                                 "0\t5\t*\t*\t*\troot\t/usr/velm/bin/smartctl -t short /dev/sdc\n");
    const std::string converted = std::string(kOther) + keptB +
                                  "30\t3\t*\t*\t*\troot\t" VELM_SCHED_TASK_RUNNER " --run id=1\n"
                                  "0\t5\t*\t*\t*\troot\t" VELM_SCHED_TASK_RUNNER " --run id=2\n";
    for (int run = 0; run < 2; run++) {
        EXPECT_EQ(UpdateSmartTasksToSched(), -1) << run << log.All();
        EXPECT_EQ(Tasks().size(), 2u) << run;
        EXPECT_EQ(sb.Read(kSmart), skipped) << run;
        EXPECT_EQ(Tab(), converted) << run;
    }
}

TEST_F(SchedStep, SmartFileMissingOrAFailedSaveKeepsWhatThereIs)
{
    EXPECT_EQ(UpdateSmartTasksToSched(), 0);
    EXPECT_EQ(Tab(), kOther);

    const std::string smart = "sda\tquick\t7f\t3:30\n";
    sb.Write(kSmart, smart);
    sb.Write("/etc/crontab", std::string(kOther) + "30\t3\t*\t*\t*\troot\t/usr/velm/bin/smartctl -t short\n");
    sb.Mkdir(VELM_SCHED_TASK_FILE_PERSIST);  // the persistent task file cannot be written
    EXPECT_EQ(UpdateSmartTasksToSched(), -1);
    EXPECT_TRUE(log.Contains("Failed to move smarttasks.info to task scheduler")) << log.All();
    EXPECT_EQ(sb.Read(kSmart), smart) << "the file is kept after a failed conversion";
    EXPECT_NE(Tab().find("smartctl"), std::string::npos);
}

TEST_F(SchedStep, BackupSchedulesBecomeTasksAndTheirNumbersAreRecorded)
{
    sb.Write(kLocal, "[Daily]\n\tdest=\"usb\"\n[Unscheduled]\n\tdest=\"usb\"\n[a\"$b]\n\tdest=\"x\"\n");
    sb.Write(kNet, "[N]\n\tserver=\"s\"\n");
    sb.Write(kLun, "[lunA]\n\tlunname=\"A\"\n\tbkp_ip=\"10.0.0.5\"\n[lunB]\n\tlunname=\"B\"\n[empty]\n");
    sb.Write("/etc/crontab", std::string(kOther) +
                                 "0\t2\t*\t*\t1,3\troot\t/usr/velm/bin/velmlocalbkp -a \"Daily\"\n"
                                 "15\t8-20/4\t*\t*\t*\troot\t/usr/velm/bin/velmnetbkp -a \"N\"\n"
                                 "10\t5\t*\t*\t2\troot\t/usr/velm/bin/velmlocalbkp -a \"a\"$b\"\n"
                                 "0\t3\t*\t*\t*\troot\t/usr/velm/bin/velmlunbkp --eq \"lunA\"\n"
                                 "0\t4\t*\t*\t*\troot\t/usr/velm/bin/velmlunbkp --eq \"lunB\"\n");
    ASSERT_EQ(UpdateBkpSchedToSched(), 0) << log.All();
    const std::string tab = Tab();
    for (const char *tool : {"velmlocalbkp", "velmnetbkp", "velmlunbkp"})
        EXPECT_EQ(tab.find(tool), std::string::npos) << "every converted line leaves: " << tab;
    EXPECT_EQ(tab.rfind(kOther, 0), 0u) << tab;
    EXPECT_NE(tab.find("0\t2\t*\t*\t1,3\troot\t" VELM_SCHED_TASK_RUNNER " --run id="), std::string::npos)
        << "the scheduler runs the task at the old times: " << tab;

    long daily = strtol(Value(kLocal, "Daily", "schedule_id").c_str(), nullptr, 10);
    ASSERT_GT(daily, 0);
    TaskPtr t = Task((int)daily);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->type, VELM_SCHED_TYPE_WEEKLY);
    EXPECT_STREQ(t->szWeek, "0101000");
    EXPECT_EQ(t->runHour, 2u);
    EXPECT_EQ(t->runMin, 0u);
    EXPECT_STREQ(t->szName, "Daily");
    EXPECT_STREQ(t->szCmd, "/usr/velm/bin/velmlocalbkp -a \"Daily\"");
    EXPECT_STREQ(t->szApp, "VELM.TWK.BackupApp.LocalBackup");
    EXPECT_STREQ(t->szAction, "#tree:leaf_usbbkp#");
    EXPECT_STREQ(t->szAppName, "#backup:app_name#");
    EXPECT_EQ(t->canRunFromUI, 0);
    EXPECT_EQ(t->canRunTaskSameTime, 1);
    EXPECT_EQ(t->canEditName, 0);
    EXPECT_EQ(Value(kLocal, "Unscheduled", "schedule_id"), "-1");

    TaskPtr quoted = Task((int)strtol(Value(kLocal, "a\"$b", "schedule_id").c_str(), nullptr, 10));
    ASSERT_TRUE(quoted);
    EXPECT_STREQ(quoted->szCmd, "/usr/velm/bin/velmlocalbkp -a \"a\\\"\\$b\"");
    EXPECT_STREQ(quoted->szName, "a\"$b");

    TaskPtr net = Task((int)strtol(Value(kNet, "N", "schedule_id").c_str(), nullptr, 10));
    ASSERT_TRUE(net);
    EXPECT_EQ(net->runHour, 8u);
    EXPECT_EQ(net->runMin, 15u);
    EXPECT_EQ(net->repeatHour, 4u);
    EXPECT_EQ(net->lastWorkHour, 20u);
    EXPECT_STREQ(net->szWeek, "1111111");
    EXPECT_STREQ(net->szAction, "#netbackup:netbkp_subject#");

    EXPECT_EQ(Value(kLun, "lunA", "dest_type"), "1");
    EXPECT_EQ(Value(kLun, "lunB", "dest_type"), "0");
    TaskPtr lunA = Task((int)strtol(Value(kLun, "lunA", "schedule_id").c_str(), nullptr, 10));
    ASSERT_TRUE(lunA);
    EXPECT_STREQ(lunA->szAction, "#lunbkp:net_lunbkp#");
    EXPECT_STREQ(lunA->szApp, "VELM.TWK.BackupApp.LUNBackup");
    EXPECT_EQ(Value(kLun, "empty", "schedule_id"), "<absent>");
    EXPECT_TRUE(log.Contains("Failed to get task config, task = empty")) << log.All();

    // A second run finds no crontab lines and keeps every task number.
    const std::string local = sb.Read(kLocal);
    const size_t count = Tasks().size();
    ASSERT_EQ(UpdateBkpSchedToSched(), 0);
    EXPECT_EQ(sb.Read(kLocal), local);
    EXPECT_EQ(Value(kLocal, "Daily", "schedule_id"), std::to_string(daily));
    EXPECT_EQ(Tasks().size(), count);
}

// A run cut off after it saved the tasks, before their crontab lines, the S.M.A.R.T. file and
// the sections' task numbers changed (the files as before, the tasks saved), then run
// again: it takes the tasks saved in place of saving each job a second time.
TEST_F(SchedStep, AConversionCutOffAfterItsTasksWereSavedSavesNoneTwice)
{
    const std::string smart = "sda\tquick\t7f\t3:30\nsda\tquick\t7f\t3:30\nsdc\tquick\t2\t5:00\n";
    const std::string tab = std::string(kOther) +
                            "30\t3\t*\t*\t*\troot\t/usr/velm/bin/smartctl -t short /dev/sda\n"
                            "30\t3\t*\t*\t*\troot\t/usr/velm/bin/smartctl -t short /dev/sda\n"
                            "0\t5\t*\t*\t1\troot\t/usr/velm/bin/smartctl -t short /dev/sdc\n"
                            "0\t2\t*\t*\t1,3\troot\t/usr/velm/bin/velmlocalbkp -a \"Daily\"\n";
    const std::string local = "[Daily]\n\tdest=\"usb\"\n";
    for (int run = 0; run < 2; run++) {
        sb.Write(kSmart, smart);
        sb.Write("/etc/crontab", tab);
        sb.Write(kLocal, local);
        ASSERT_EQ(UpdateSmartTasksToSched(), 0) << log.All();
        ASSERT_EQ(UpdateBkpSchedToSched(), 0) << log.All();
        EXPECT_EQ(Tasks().size(), 4u) << "run " << run << ": two tests at 3:30, one at 5:00, one backup";
        EXPECT_EQ(Tab().find("smartctl"), std::string::npos) << Tab();
        EXPECT_EQ(Tab().find("velmlocalbkp"), std::string::npos) << Tab();
        long id = strtol(Value(kLocal, "Daily", "schedule_id").c_str(), nullptr, 10);
        ASSERT_TRUE(Task((int)id)) << Value(kLocal, "Daily", "schedule_id");
        EXPECT_STREQ(Task((int)id)->szApp, "VELM.TWK.BackupApp.LocalBackup");
    }
}

// A task a cut-off run saved stands for one line of its command and times alone: a line of
// other times, or a second line of the same, gets a task of its own.
TEST_F(SchedStep, ASavedTaskStandsForOneLineOfItsTimes)
{
    const std::string at330 = "30\t3\t*\t*\t*\troot\t/usr/velm/bin/smartctl -t short /dev/sda\n",
                      at500 = "0\t5\t*\t*\t*\troot\t/usr/velm/bin/smartctl -t short /dev/sda\n";
    const struct {
        const char *smart;
        std::string tab;
        size_t tasks;
    } runs[] = {
        {"sda\tquick\t7f\t3:30\n", std::string(kOther) + at330, 1},
        {"sda\tquick\t7f\t5:00\n", std::string(kOther) + at500, 2},
        {"sda\tquick\t7f\t3:30\nsda\tquick\t7f\t3:30\n", std::string(kOther) + at330 + at330, 3},
    };
    for (const auto &r : runs) {
        SCOPED_TRACE(r.smart);
        sb.Write(kSmart, r.smart);
        sb.Write("/etc/crontab", r.tab);
        ASSERT_EQ(UpdateSmartTasksToSched(), 0) << log.All();
        EXPECT_EQ(Tasks().size(), r.tasks);
    }
}

// A task save cut off after it placed the task files and the crontab, before it committed
// (its journal left for the next crontab writer to put back): the conversion that meets it
// looks at the tasks only once that put-back is done, and saves the backup's task itself.
TEST_F(SchedStep, ATaskSaveCutOffIsPutBackBeforeTheTasksAreLookedAt)
{
    const std::string tab = std::string(kOther) +
                            "0\t2\t*\t*\t1,3\troot\t/usr/velm/bin/velmlocalbkp -a \"Daily\"\n";
    const std::string local = "[Daily]\n\tdest=\"usb\"\n";
    sb.Write(kLocal, local);
    sb.Write("/etc/crontab", tab);
    ASSERT_NO_FATAL_FAILURE(CutOffAfterItsSave(
        [&] {
            return UpdateBkpTaskToSched("/usr/velm/bin/velmlocalbkp -a \"Daily\"", sb.Path(kLocal).c_str(),
                                        "Daily", 0) == 0;
        },
        kLocal, local, tab));
    ASSERT_NE(sb.Read(VELM_SCHED_TASK_FILE).find("LocalBackup"), std::string::npos);

    ASSERT_EQ(UpdateBkpSchedToSched(), 0) << log.All();
    long id = strtol(Value(kLocal, "Daily", "schedule_id").c_str(), nullptr, 10);
    ASSERT_TRUE(Task((int)id)) << "the section names a task that is there: " << id;
    EXPECT_EQ(Tasks().size(), 1u);
    EXPECT_EQ(Tab().find("velmlocalbkp"), std::string::npos) << Tab();
    EXPECT_NE(Tab().find(VELM_SCHED_TASK_RUNNER " --run id=" + std::to_string(id)), std::string::npos)
        << Tab();
}

// The same for the S.M.A.R.T. step: a save of its task cut off before it committed is put
// back before the step reads the crontab and the tasks.
TEST_F(SchedStep, ASmartTaskSaveCutOffIsPutBackBeforeTheTasksAreLookedAt)
{
    const std::string smart = "sda\tquick\t7f\t3:30\n";
    const std::string tab = std::string(kOther) + "30\t3\t*\t*\t*\troot\t/usr/velm/bin/smartctl -t short /dev/sda\n";
    sb.Write(kSmart, smart);
    sb.Write("/etc/crontab", tab);
    ASSERT_NO_FATAL_FAILURE(
        CutOffAfterItsSave([] { return UpdateSmartTasksToSched() == 0; }, kSmart, smart, tab));
    ASSERT_NE(sb.Read(VELM_SCHED_TASK_FILE).find("SMART"), std::string::npos);

    ASSERT_EQ(UpdateSmartTasksToSched(), 0) << log.All();
    std::vector<TaskPtr> tasks = Tasks();
    ASSERT_EQ(tasks.size(), 1u);
    EXPECT_EQ(Tab().find("smartctl"), std::string::npos) << Tab();
    EXPECT_NE(Tab().find(VELM_SCHED_TASK_RUNNER " --run id=" + std::to_string(tasks[0]->id)), std::string::npos)
        << Tab();
}

// Only a missing file is nothing to convert: one that cannot be opened stays, and the step
// fails.
TEST_F(SchedStep, ASmartFileThatCannotBeOpenedStays)
{
    ASSERT_EQ(symlink("smarttasks.info", sb.Path(kSmart).c_str()), 0);  // a loop: ELOOP
    EXPECT_EQ(UpdateSmartTasksToSched(), -1);
    struct stat st;
    EXPECT_EQ(lstat(sb.Path(kSmart).c_str(), &st), 0) << "the file stays";
    EXPECT_TRUE(log.Contains("Failed to open /usr/velm/etc/smarttasks.info")) << log.All();
}

TEST_F(SchedStep, BackupTaskNamesTooLongForTheCommandLineAreSkippedAndFailTheStep)
{
    const std::string name(1000, 'n');  // a header the section list still takes
    const std::string conf = "[" + name + "]\n\tdest=\"usb\"\n[Short]\n\tdest=\"usb\"\n";
    sb.Write(kLocal, conf);
    EXPECT_EQ(UpdateBkpSchedToSched(), -1) << "a task not converted fails the step";
    EXPECT_TRUE(log.Contains("Task name too long, task = " + name)) << log.All();
    EXPECT_EQ(Value(kLocal, name.c_str(), "schedule_id"), "<absent>");
    EXPECT_EQ(Value(kLocal, "Short", "schedule_id"), "-1");
}

TEST_F(SchedStep, BackupTaskWithoutASectionFailsAlone)
{
    sb.Write(kLocal, "[Daily]\n\tdest=\"usb\"\n");
    EXPECT_EQ(UpdateBkpTaskToSched("/usr/velm/bin/velmlocalbkp -a \"Gone\"", sb.Path(kLocal).c_str(),
                                   "Gone", 0), -1);
    EXPECT_TRUE(log.Contains("VLIBCFileSetSectionValue() failed!! task=[Gone]")) << log.All();
    EXPECT_EQ(sb.Read(kLocal), "[Daily]\n\tdest=\"usb\"\n");
    EXPECT_EQ(UpdateBkpTaskToSched("x", sb.Path(kLocal).c_str(), "Daily", 5), -1);
}

TEST_F(SchedStep, BackupTasksRunThroughTheirToolsCurrentForm)
{
    int daily = SaveTask("/old/velmlocalbkp Daily");
    int quoted = SaveTask("/old/velmlocalbkp q");
    sb.Write(kLocal, "[Daily]\n\tschedule_id=\"" + std::to_string(daily) + "\"\n"
                     "[q\"`x`]\n\tschedule_id=\"" + std::to_string(quoted) + "\"\n"
                     "[None]\n\tschedule_id=\"-1\"\n[Junk]\n\tschedule_id=\"1x\"\n[Bare]\n");
    ASSERT_EQ(UpdateAllBackupSchedSetting(), 0) << log.All();
    TaskPtr t = Task(daily);
    ASSERT_TRUE(t);
    EXPECT_STREQ(t->szCmd, "/usr/velm/bin/velmlocalbkp -a \"Daily\"");
    EXPECT_EQ(t->canRunAppSameTime, 1);
    EXPECT_EQ(t->canRunTaskSameTime, 1);
    TaskPtr q = Task(quoted);
    ASSERT_TRUE(q);
    EXPECT_STREQ(q->szCmd, "/usr/velm/bin/velmlocalbkp -a \"q\\\"\\`x\\`\"");
    EXPECT_EQ(Tasks().size(), 2u);
    EXPECT_FALSE(log.Contains("UpdateBackupSchedSetting() failed")) << log.All();
}

TEST_F(SchedStep, BackupSettingOfAMissingTaskIsLogged)
{
    sb.Write(kNet, "[N]\n\tschedule_id=\"17\"\n");
    EXPECT_EQ(UpdateAllBackupSchedSetting(), -1);
    EXPECT_TRUE(log.Contains("Failed to load schedule.")) << log.All();
    EXPECT_TRUE(log.Contains("UpdateBackupSchedSetting() failed, network backup.")) << log.All();
    EXPECT_EQ(UpdateBackupSchedSetting(sb.Path(kNet).c_str(), "/usr/velm/bin/velmnetbkp",
                                       "%s -a \"%s\""), -1);
}

TEST_F(SchedStep, PoweroffLinesRunTheFeasibilityCheck)
{
    sb.Write("/etc/crontab", std::string("0\t1\t*\t*\t1,3\troot\t/sbin/poweroff\n") + kOther +
                                 "30\t22\t*\t*\t*\troot\t/sbin/poweroff\n");
    ASSERT_EQ(UpdatePoweroffTask(), 0) << log.All();
    EXPECT_EQ(Tab(), std::string(kOther) +
                         "0\t1\t*\t*\t1,3\troot\t/usr/velm/bin/velm_poweroff_feasible_check\n"
                         "30\t22\t*\t*\t*\troot\t/usr/velm/bin/velm_poweroff_feasible_check\n");
    const std::string converted = Tab();
    ASSERT_EQ(UpdatePoweroffTask(), 0);
    EXPECT_EQ(Tab(), converted) << "a second run changes nothing";
}

TEST_F(SchedStep, PoweroffLinesKeepTheirScheduleWhateverTheirFields)
{
    // Cron's Sunday 7 is carried over as 0; a line whose fields the crontab writer could
    // not write back is not one of the appliance's and stays as it is.
    const char kCheck[] = "\troot\t/usr/velm/bin/velm_poweroff_feasible_check\n";
    struct Case {
        const char *line, *after;
    } cases[] = {
        {"0 1 * * 7 root /sbin/poweroff\n", "0\t1\t*\t*\t0"},
        {"75 1 * * * root /sbin/poweroff\n", nullptr},
        {"0 7-3/2 * * * root /sbin/poweroff\n", nullptr},
    };
    for (const Case &c : cases) {
        sb.Write("/etc/crontab", std::string(kOther) + c.line);
        EXPECT_EQ(UpdatePoweroffTask(), 0) << c.line << log.All();
        EXPECT_EQ(Tab(), std::string(kOther) + (c.after ? std::string(c.after) + kCheck : c.line))
            << c.line;
    }
}

// A crontab change cut off before it committed, which took a poweroff line away: the step
// converts the crontab its journal puts back, not the one the change left.
TEST_F(SchedStep, APoweroffLineACutOffChangeTookAwayIsConverted)
{
    sb.Write("/etc/crontab", std::string(kOther) + "30\t22\t*\t*\t*\troot\t/sbin/poweroff\n");
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        VLIB_CHANGE_SET *pSet = VLIBCChangeSetBegin(sb.Path("/etc/.crontab.journal").c_str(), 0, 0);
        _exit(pSet && VLIBCChangeSetStage(pSet, sb.Path("/etc/crontab").c_str(), kOther, strlen(kOther), -1) == 0 &&
                      VLIBCChangeSetApply(pSet) == 0
                  ? 0
                  : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_EQ(Tab(), kOther);
    ASSERT_EQ(UpdatePoweroffTask(), 0) << log.All();
    EXPECT_EQ(Tab(), std::string(kOther) + "30\t22\t*\t*\t*\troot\t/usr/velm/bin/velm_poweroff_feasible_check\n");
}

TEST_F(SchedStep, PoweroffWithoutAReadableCrontabFails)
{
    unlink(sb.Path("/etc/crontab").c_str());
    sb.Mkdir("/etc/crontab");
    EXPECT_EQ(UpdatePoweroffTask(), -1);
    EXPECT_TRUE(log.Contains("Failed to get poweroff task")) << log.All();
}

TEST_F(SchedStep, AutoUpdateRunsTheUpgradeTool)
{
    EXPECT_EQ(UpdateAutoUpdateTask(), 0);
    EXPECT_EQ(Tab(), kOther);
    sb.Write("/etc/crontab", std::string("0\t4\t*\t*\t0\troot\t/usr/velm/bin/autoupdate.php --run\n") + kOther);
    ASSERT_EQ(UpdateAutoUpdateTask(), 0) << log.All();
    EXPECT_EQ(Tab(), std::string(kOther) + "0\t4\t*\t*\t0\troot\t/usr/velm/sbin/velmupgrade --fetch-all\n");
}

}  // namespace
