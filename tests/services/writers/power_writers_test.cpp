// The power schedule, the board's power-on times and the task files beside their writers at
// once (tests/support/two_writers.hpp): every change a call reported done still stands, the
// board holds the power-on times the file holds, and two changes of the tasks never wait on
// each other for ever.
#include <gtest/gtest.h>
#include <string.h>

#include <map>
#include <string>
#include <vector>

#include "../power/power_fixture.hpp"
#include "../sched/sched_fixture.hpp"
#include "sched/sched_int.hpp"
#include "services_int.hpp"
#include "two_writers.hpp"

namespace {

using velmtest::Entry;
using velmtest::TaskPtr;
using velmtest::WriterCall;
using velmtest::WriterRow;

constexpr int kRounds = 2;

class PowerWriters : public velmtest::PowerTest {
protected:
    void SetUp() override
    {
        PowerTest::SetUp();
        for (const char *dir : {"/usr/velm/etc", "/var/run"})
            sb.Mkdir(dir);
        sb.Write(VELM_SCHED_TASK_RUNNER, "#!/bin/sh\n", 0755);
        velmtest::ApplyZone("UTC");
        ASSERT_EQ(VELMSchedBackendInit(), 0);
    }
    const VELM_SCHED_BACKEND &Backend(int slot) { return velm::SchedBackends().slots[slot]; }
    std::vector<VELM_POWER_SCHED> Read(int section)
    {
        VELM_POWER_SCHED e[VELM_POWER_SCHED_MAX];
        int n = VELMAutoPowerConfGet(section, VELM_POWER_SCHED_MAX, e);
        return n < 0 ? std::vector<VELM_POWER_SCHED>{} : std::vector<VELM_POWER_SCHED>(e, e + n);
    }
    bool Holds(int section, int hour, int minute)
    {
        for (const VELM_POWER_SCHED &e : Read(section))
            if (e.enabled == 1 && e.hour == hour && e.minute == minute)
                return true;
        return false;
    }
    /* A new power task of the given kind and times. */
    static TaskPtr Task(const char *args, const char *week, unsigned hour, unsigned minute)
    {
        TaskPtr t(VELMSchedTaskAlloc());
        t->backend = VELM_SCHED_BACKEND_AUTOPOWER;
        if (VELMSchedTaskLoad(-1, t.get()) != 0)
            return nullptr;
        snprintf(t->szAppArgs, sizeof(t->szAppArgs), "%s", args);
        snprintf(t->szWeek, sizeof(t->szWeek), "%s", week);
        t->runHour = hour;
        t->runMin = minute;
        t->state = 1;
        return t;
    }
    /* The payloads of the power-on schedule sent to the board, in order. */
    std::vector<std::string> PowerOnSent()
    {
        std::vector<std::string> out;
        for (const velmtest::BiosCall &c : Calls())
            if (c.request == (unsigned long)PLAT_BIOS_POWER_ON_SET)
                out.push_back(c.payload);
        return out;
    }
    /* Whether the board was last sent the power-on times the file holds: what a hand-over
     * now sends (made once a round) is what it was sent last. */
    std::string BoardHoldsTheFile(int round)
    {
        if (!boardChecked.count(round)) {
            std::vector<std::string> before = PowerOnSent();
            std::string &verdict = boardChecked[round];
            if (VELMAutoPowerOnSet() != 0 || before.empty())
                verdict = "the board was sent no power-on times";
            else if (PowerOnSent().back() != before.back())
                verdict = "the board holds other power-on times than the file";
        }
        return boardChecked[round];
    }
    void Fresh()
    {
        sb.Write("/etc/crontab", "");
        sb.Write(VELM_SCHED_TASK_FILE, "", 0600);
        sb.Write(VELM_SCHED_TASK_FILE_PERSIST, "", 0600);
        unlink(sb.Path(VELM_POWER_SCHED_CONF).c_str());
        unlink(sb.Path("/simbios/journal").c_str());
    }
    std::map<int, std::string> boardChecked;
};

/* A hand-over of the power-on times to the board (alone, or as a follow of the UTC offset at
 * a task's run or a zone set) beside a create of a second power-on time: the board ends
 * with both, as the file holds them. The hand-over is held at its last read of the
 * schedule. */
TEST_F(PowerWriters, TheBoardHoldsThePowerOnTimesTheFileHolds)
{
    const WriterCall handOvers[] = {
        {"PowerOnFollowOffset", [](int) { return velm::PowerOnFollowOffset(); }, {}},
        {"VELMAutoPowerOnSet", [](int) { return VELMAutoPowerOnSet(); }, {}},
    };
    for (const WriterCall &handOver : handOvers) {
        SCOPED_TRACE(handOver.name);
        boardChecked.clear();
        WriterRow row;
        row.file = std::string(VELM_POWER_SCHED_CONF) + " and the board's power-on times";
        row.readDir = sb.Path("/etc");
        row.readName = "power_sched.conf";
        row.delayMs = 80;
        row.staggerMs = 20;
        row.prepare = [this](int) {
            Fresh();
            VELM_POWER_SCHED on[] = {Entry(1, 0x7F, 7, 30)};
            ASSERT_EQ(VELMAutoPowerConfSet(VELM_POWER_SECTION_ON, 1, on), 1);
            sb.Write(VELM_POWER_SCHED_OFFSET, "3600\n");  // sent in another offset
        };
        row.a = handOver;
        row.a.effect = [this](int round, bool, bool) { return BoardHoldsTheFile(round); };
        row.b = {"create of a second power-on time",
                 [](int) {
                     TaskPtr t = Task("poweron", "1111111", 9, 15);
                     return t ? VELMSchedTaskSave(t.get()) : -1;
                 },
                 [this](int round, bool, bool) {
                     std::string missing = BoardHoldsTheFile(round);
                     if (!Holds(VELM_POWER_SECTION_ON, 7, 30) || !Holds(VELM_POWER_SECTION_ON, 9, 15))
                         missing += " the file lacks a power-on time";
                     return missing;
                 }};
        auto res = velmtest::RunWriterRow(row, kRounds);
        EXPECT_TRUE(res.Sound()) << res.first;
        EXPECT_EQ(res.reportedOk, 2 * res.rounds);
    }
}

/* An edit of a power task whose task is removed during its plugins is refused: the task
 * removed is not stored back with the edit's content. */
TEST_F(PowerWriters, AnEditOfAPowerTaskRemovedDuringItsPluginsIsRefused)
{
    velmtest::PluginDelay(sb, "task_edit", "1.0", 200);
    WriterRow row;
    row.file = VELM_POWER_SCHED_CONF;
    row.staggerMs = 50;
    row.prepare = [this](int) {
        Fresh();
        TaskPtr t = Task("poweroff", "0000001", 1, 0);
        ASSERT_TRUE(t);
        ASSERT_EQ(VELMSchedTaskSave(t.get()), 0);
        ASSERT_EQ(t->id, 90640100);
    };
    row.a = {"VELMSchedTaskEdit",
             [](int) {
                 TaskPtr t = velmtest::ZeroTask();
                 if (VELMSchedTaskGetByID(90640100, t.get()) != 0)
                     return -1;
                 t->runHour = 3;
                 return VELMSchedTaskEdit(t.get());
             },
             [this](int, bool, bool) { return Holds(VELM_POWER_SECTION_OFF, 3, 0) ? "" : "the edit is not stored"; }};
    row.b = {"remove of the task", [this](int) { return Backend(1).remove(90640100) == 1 ? 0 : -1; },
             [this](int, bool, bool) {
                 return Read(VELM_POWER_SECTION_OFF).empty() ? "" : "the task removed is stored again";
             }};
    auto res = velmtest::RunWriterRow(row, kRounds);
    EXPECT_TRUE(res.Sound()) << res.first;
    EXPECT_EQ(res.reportedOk, res.rounds) << "the remove is made, the edit of the task gone refused";
}

/* A sync of the crontab from the tasks beside a create: the two take the scheduler's lock
 * and the crontab lock in one order, so neither waits on the other for ever. The sync is
 * held as it opens its first lock file. */
TEST_F(PowerWriters, ASyncBesideACreateEnds)
{
    WriterRow row;
    row.file = "the task files and the crontab";
    row.readDir = sb.Path("/tmp/lock");
    row.readName = "lock_sched_task";
    row.atOpen = true;
    row.delayMs = 150;
    row.staggerMs = 20;
    row.prepare = [this](int) { Fresh(); };
    auto runnerLine = [this]() { return sb.Read("/etc/crontab").find(VELM_SCHED_TASK_RUNNER " --run id=1") != std::string::npos; };
    row.a = {"sync", [this](int) { return Backend(0).sync(); },
             [runnerLine](int, bool, bool) { return runnerLine() ? "" : "the crontab lacks the task's line"; }};
    row.a.holdAt = 1;
    row.b = {"create",
             [](int) {
                 TaskPtr t(VELMSchedTaskAlloc());
                 t->runHour = 2;
                 snprintf(t->szName, sizeof(t->szName), "one");
                 snprintf(t->szCmd, sizeof(t->szCmd), "echo one");
                 return VELMSchedTaskSave(t.get());
             },
             [runnerLine](int, bool, bool) { return runnerLine() ? "" : "the task's line is gone"; }};
    auto res = velmtest::RunWriterRow(row, kRounds);
    EXPECT_TRUE(res.Sound()) << res.first;
    EXPECT_EQ(res.reportedOk, 2 * res.rounds);
}

}  // namespace
