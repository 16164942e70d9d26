// Two writers of the task files at once (tests/support/two_writers.hpp), and a reader that
// repairs the working file beside a writer: every change a call reported done still
// stands after the other call.
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "../sched/sched_fixture.hpp"
#include "sched/sched_int.hpp"
#include "two_writers.hpp"

namespace {

using velmtest::TaskPtr;
using velmtest::WriterRow;

constexpr int kRounds = 3;

class SchedWriters : public velmtest::SchedTest {
protected:
    void SetUp() override
    {
        SchedTest::SetUp();
        ASSERT_EQ(VELMSchedBackendInit(), 0);
    }
    /* A task of the crontab backend named name, saved: its number, or -1. */
    static int Save(const std::string &name)
    {
        TaskPtr t(VELMSchedTaskAlloc());
        t->runHour = 2;
        snprintf(t->szName, sizeof(t->szName), "%s", name.c_str());
        snprintf(t->szCmd, sizeof(t->szCmd), "echo %s", name.c_str());
        return VELMSchedTaskSave(t.get()) == 0 ? t->id : -1;
    }
    /* The name of the stored task of a number, "" when there is none. */
    static std::string NameOf(int id)
    {
        TaskPtr t = velmtest::ZeroTask();
        return VELMSchedTaskGetByID(id, t.get()) == 0 ? t->szName : "";
    }
    /* Whether a task of the name is stored in both task files. */
    bool Stored(const std::string &name)
    {
        std::string needle = "name=" + name + "\n";
        return sb.Read(VELM_SCHED_TASK_FILE).find(needle) != std::string::npos &&
               sb.Read(VELM_SCHED_TASK_FILE_PERSIST).find(needle) != std::string::npos;
    }
    void Fresh()
    {
        sb.Write("/etc/crontab", "");
        sb.Write(VELM_SCHED_TASK_FILE, "", 0600);
        sb.Write(VELM_SCHED_TASK_FILE_PERSIST, "", 0600);
    }
};

TEST_F(SchedWriters, AnEditDuringWhosePluginsItsTaskMadeWayForAnotherLeavesThatOne)
{
    velmtest::PluginDelay(sb, "task_edit", "1.0", 200);
    WriterRow row;
    row.file = "the task files and the crontab";
    // Under load the edit may start only once B stands: it then reads and edits B itself,
    // which is no lost change; the row notes it so that B's check does not count it.
    const std::string editedAnother = sb.Path("/.edit-read-another-task");
    row.prepare = [&](int) {
        Fresh();
        unlink(editedAnother.c_str());
        ASSERT_EQ(Save("one"), 1);
    };
    row.a = {"VELMSchedTaskEdit",
             [&](int round) {
                 TaskPtr t(VELMSchedTaskAlloc());
                 if (VELMSchedTaskGetByID(1, t.get()) != 0)
                     return -1;
                 if (strcmp(t->szName, "one") != 0)
                     close(open(editedAnother.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
                 snprintf(t->szName, sizeof(t->szName), "edited%d", round);
                 return VELMSchedTaskEdit(t.get());
             },
             [&](int round, bool, bool) {
                 return NameOf(1) == "edited" + std::to_string(round) ? "" : "task 1 holds " + NameOf(1);
             }};
    row.b = {"remove of task 1, create of B",
             [](int round) {
                 return velm::SchedBackends().slots[0].remove(1) == 1 && Save("B" + std::to_string(round)) == 1 ? 0 : -1;
             },
             [&](int round, bool, bool) {
                 if (access(editedAnother.c_str(), F_OK) == 0)
                     return std::string();
                 return std::string(Stored("B" + std::to_string(round)) ? "" : "task B is gone");
             }};
    row.staggerMs = 50;
    auto res = velmtest::RunWriterRow(row, kRounds);
    EXPECT_TRUE(res.Sound()) << res.first;
    EXPECT_EQ(res.reportedOk, res.rounds) << "the edit of a task gone is refused";
}

/* The reader that sets aside what stands at the working file and installs the persistent
 * copy, beside each change of the tasks: a create, a remove and an edit. */
TEST_F(SchedWriters, AReaderThatRepairsTheWorkingFileKeepsAChangeMadeMeanwhile)
{
    const velmtest::WriterCall changes[] = {
        {"create of B", [](int round) { return Save("B" + std::to_string(round)) > 0 ? 0 : -1; },
         [&](int round, bool, bool) {
             return Stored("B" + std::to_string(round)) ? "" : "task B is gone from the working file";
         }},
        {"remove of two", [](int) { return velm::SchedBackends().slots[0].remove(2) == 1 ? 0 : -1; },
         [&](int, bool, bool) { return Stored("two") ? "task two is stored again" : ""; }},
        {"edit of two",
         [](int round) {
             TaskPtr t = velmtest::ZeroTask();
             if (VELMSchedTaskGetByID(2, t.get()) != 0)
                 return -1;
             snprintf(t->szName, sizeof(t->szName), "two%d", round);
             return VELMSchedTaskEdit(t.get());
         },
         [&](int round, bool, bool) {
             return Stored("two" + std::to_string(round)) ? "" : "the edit of two is gone from the working file";
         }},
    };
    for (const velmtest::WriterCall &change : changes) {
        SCOPED_TRACE(change.name);
        WriterRow row;
        row.file = "the task files";
        row.prepare = [&](int) {
            Fresh();
            ASSERT_EQ(Save("one"), 1);
            ASSERT_EQ(Save("two"), 2);
            // Another user's file at the working file's name, which a reader sets aside.
            ASSERT_EQ(chown(sb.Path(VELM_SCHED_TASK_FILE).c_str(), 4321, 4321), 0);
        };
        row.a = {"VELMSchedTaskGetByID", [](int) { return NameOf(1) == "one" ? 0 : -1; },
                 [](int, bool, bool) { return std::string(); }};
        row.b = change;
        // The reader is held up at its read of the persistent copy, which it installs.
        row.readDir = sb.Path("/usr/velm/etc");
        row.readName = "scheduled_tasks";
        row.a.holdAt = 1;
        row.delayMs = 200;
        row.staggerMs = 50;
        auto res = velmtest::RunWriterRow(row, kRounds);
        EXPECT_TRUE(res.Sound()) << res.first;
        EXPECT_EQ(res.reportedOk, 2 * res.rounds);
    }
}

/* A crontab journal that cannot be read (its kept copies gone with /tmp at a restart): the
 * first taker of the crontab lock sets it aside and installs the persistent task file as the
 * working one, beside a change of the tasks that waits for the lock. */
TEST_F(SchedWriters, TheWorkingFileMadeAgainAfterADamagedJournalKeepsAChangeMadeMeanwhile)
{
    WriterRow row;
    row.file = "the task files";
    row.prepare = [&](int) {
        Fresh();
        ASSERT_EQ(Save("one"), 1);
        unlink(sb.Path("/etc/.crontab.journal.bad").c_str());
        sb.Write("/etc/.crontab.journal", "not a journal\n", 0600);
    };
    row.a = {"create of A", [](int round) { return Save("A" + std::to_string(round)) > 0 ? 0 : -1; },
             [&](int round, bool, bool) { return Stored("A" + std::to_string(round)) ? "" : "task A is gone"; }};
    row.b = {"create of B", [](int round) { return Save("B" + std::to_string(round)) > 0 ? 0 : -1; },
             [&](int round, bool, bool) { return Stored("B" + std::to_string(round)) ? "" : "task B is gone"; }};
    // The first is held up at its read of the persistent copy it installs.
    row.readDir = sb.Path("/usr/velm/etc");
    row.readName = "scheduled_tasks";
    row.a.holdAt = 1;
    row.delayMs = 200;
    row.staggerMs = 50;
    row.alternate = true;
    auto res = velmtest::RunWriterRow(row, kRounds);
    EXPECT_TRUE(res.Sound()) << res.first;
    EXPECT_EQ(res.reportedOk, 2 * res.rounds);
    EXPECT_TRUE(Stored("one"));
    EXPECT_TRUE(sb.Exists("/etc/.crontab.journal.bad")) << "the damaged journal was never set aside";
}

}  // namespace
