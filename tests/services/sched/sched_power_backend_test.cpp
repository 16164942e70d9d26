// The power-schedule backend: task numbers computed from the entries, the task form of an
// entry, changes that rewrite a section and apply the schedule again (the board and the
// feasibility-check lines of the crontab), a full section, and run-now.
#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "../power/power_fixture.hpp"
#include "change_fault.hpp"
#include "files_fork.hpp"
#include "velm/crontab.h"
#include "sched/sched_int.hpp"
#include "sched_fixture.hpp"

using velmtest::Entry;
using velmtest::LogCapture;
using velmtest::TaskPtr;

namespace {

// Drives the power schedule through the general task calls and through the backend's own table,
// then reads the schedule file, the crontab and the simulated board to see what changed. An entry
// has no stored number: its number is made of its kind, state, week days and time, so a save that
// changes these also changes the task's id. Task builds a record to save, while Read, Str and
// CheckLines turn the stored state into values to compare. This constant is a crontab line that
// belongs to no task, there to show that rewriting the crontab keeps foreign lines.
const char kOther[] = "0\t1\t*\t*\t*\troot\t/usr/bin/other --keep\n";

class SchedPower : public velmtest::PowerTest {
protected:
    // Zone and clock are fixed because next run times and the board's times depend on them. The
    // backends are initialised last, and a fatal failure here keeps the test body from running.
    void SetUp() override
    {
        PowerTest::SetUp();
        for (const char *dir : {"/tmp/lock", "/usr/velm/etc", "/var/run"})
            sb.Mkdir(dir);
        sb.Write("/etc/crontab", kOther);
        velmtest::ApplyZone("UTC");
        PLATClockVirtual(velmtest::LocalTime(2014, 5, 14, 10, 30));  // a Wednesday
        ASSERT_EQ(VELMSchedBackendInit(), 0);
    }
    // Slot 1 is the power backend and slot 0 the crontab one. Tests use the table directly where
    // they need the return value of a single operation.
    const VELM_SCHED_BACKEND &Backend() { return velm::SchedBackends().slots[1]; }
    // A negative count gives an empty vector, so an empty result means either no entries or a
    // failed read.
    std::vector<VELM_POWER_SCHED> Read(int section)
    {
        VELM_POWER_SCHED e[VELM_POWER_SCHED_MAX];
        int n = VELMAutoPowerConfGet(section, VELM_POWER_SCHED_MAX, e);
        return n < 0 ? std::vector<VELM_POWER_SCHED>{} : std::vector<VELM_POWER_SCHED>(e, e + n);
    }
    // Writes an entry as enabled/mask/hour:minute followed by a space, without leading zeros:
    // Saturday at 01:00, enabled, is "1/64/1:0 ".
    static std::string Str(const std::vector<VELM_POWER_SCHED> &v)
    {
        std::string out;
        for (const VELM_POWER_SCHED &e : v)
            out += std::to_string(e.enabled) + "/" + std::to_string(e.weekdayMask) + "/" +
                   std::to_string(e.hour) + ":" + std::to_string(e.minute) + " ";
        return out;
    }
    // Returns whole lines in file order, so a comparison covers the times, the user and the number
    // of check lines at once.
    std::vector<std::string> CheckLines()
    {
        std::vector<std::string> out;
        std::istringstream in(sb.Read("/etc/crontab"));
        std::string line;
        while (std::getline(in, line)) {
            if (line.find(VELM_SCHED_POWEROFF_CHECK) != std::string::npos)
                out.push_back(line);
        }
        return out;
    }
    /* A new power task of the given kind and times. */
    TaskPtr Task(const char *args, const char *week, unsigned hour, unsigned minute, int state = 1)
    {
        TaskPtr t(VELMSchedTaskAlloc());
        // The backend is named before loading, since number -1 stands for a new task and the
        // backend decides which defaults it gets.
        t->backend = VELM_SCHED_BACKEND_AUTOPOWER;
        // Loading comes before the fields below are set, so that the defaults do not overwrite
        // them. It uses EXPECT because a fatal assertion cannot stand in a function that returns a
        // value.
        EXPECT_EQ(VELMSchedTaskLoad(-1, t.get()), 0);
        snprintf(t->szAppArgs, sizeof(t->szAppArgs), "%s", args);
        snprintf(t->szWeek, sizeof(t->szWeek), "%s", week);
        t->runHour = hour;
        t->runMin = minute;
        t->state = state;
        return t;
    }
};

TEST_F(SchedPower, EntriesReadAsTasksUnderTheirNumbers)
{
    // The arguments are enabled, week day mask, hour and minute. Bit 0 of the mask is Sunday, so
    // 62 = 2+4+8+16+32 is Monday to Friday and 127 is every day.
    VELM_POWER_SCHED on[] = {Entry(1, 62, 7, 30), Entry(0, 127, 6, 0)};
    VELM_POWER_SCHED off[] = {Entry(0, 127, 23, 5)};
    ASSERT_EQ(VELMAutoPowerConfSet(VELM_POWER_SECTION_ON, 2, on), 2);
    // The result counts the entries of both sections: two power-on entries from before and this
    // one make 3.
    ASSERT_EQ(VELMAutoPowerConfSet(VELM_POWER_SECTION_OFF, 1, off), 3);

    TaskPtr t = velmtest::ZeroTask();
    // The number reads as 7, 062, 07, 30: kind and state, mask, hour, minute. The first digit is 6
    // for a disabled and 7 for an enabled power-on entry, 8 and 9 for the same states of
    // power-off.
    ASSERT_EQ(VELMSchedTaskGetByID(70620730, t.get()), 0);
    EXPECT_EQ(t->backend, VELM_SCHED_BACKEND_AUTOPOWER);
    EXPECT_EQ(t->id, 70620730);
    EXPECT_STREQ(t->szName, "Poweron 0");
    // A mask that leaves out some days makes the task weekly; the full mask 127 further down makes
    // it daily.
    EXPECT_EQ(t->type, VELM_SCHED_TYPE_WEEKLY);
    EXPECT_STREQ(t->szWeek, "0111110");
    EXPECT_EQ(t->state, 1);
    EXPECT_EQ(t->runHour, 7u);
    // The last work hour equals the run hour, which leaves one run a day.
    EXPECT_EQ(t->lastWorkHour, 7u);
    EXPECT_EQ(t->runMin, 30u);
    EXPECT_STREQ(t->szAppArgs, "poweron");
    EXPECT_STREQ(t->szAction, "#schedule:power_on#");
    EXPECT_STREQ(t->szApp, "VELM.TWK.TaskScheduler.AutoPower");
    EXPECT_STREQ(t->szAppName, "#schedule:power_on_off#");
    // A power-on entry cannot be run by hand, whereas the power-off entry below can: it has a
    // feasibility check to run.
    EXPECT_EQ(t->canRunFromUI, 0);
    EXPECT_EQ(t->canEditName, 0);
    EXPECT_EQ(t->canRunTaskSameTime, 1);
    // The clock stands at Wednesday 10:30, past 07:30, so the next run is on Thursday.
    EXPECT_STREQ(t->szNextTriggerTime, "2014-05-15 07:30");

    // 8, 127, 23, 05: a disabled power-off entry for every day at 23:05.
    ASSERT_EQ(VELMSchedTaskGetByID(81272305, t.get()), 0);
    EXPECT_STREQ(t->szName, "Poweroff 0");
    EXPECT_EQ(t->type, VELM_SCHED_TYPE_DAILY);
    EXPECT_EQ(t->state, 0);
    EXPECT_EQ(t->canRunFromUI, 1);
    EXPECT_STREQ(t->szAction, "#schedule:power_off#");
    // The name's index is the place within the section, so the second power-on entry is "Poweron
    // 1".
    ASSERT_EQ(VELMSchedTaskGetByID(61270600, t.get()), 0);
    EXPECT_STREQ(t->szName, "Poweron 1");

    // The first two lie just outside the range of power numbers, the third is one minute away from
    // a stored entry and the last has the wrong sign. Finding no entry gives 0, not an error.
    for (int id : {59999999, 100000000, 70620731, -70620730}) {
        EXPECT_EQ(Backend().get_by_id(id, t.get()), 0) << id;
    }
    EXPECT_EQ(Backend().is_own_id(59999999), 0);
    // Ownership is decided by the range alone, 60000000 to 99999999; no entry with this number is
    // stored.
    EXPECT_EQ(Backend().is_own_id(60000000), 1);
    EXPECT_EQ(Backend().is_own_id(99999999), 1);

    PVELM_SCHED_TASK list = nullptr;
    // The caller owns the list and frees it before the pointer is used for the next one.
    ASSERT_EQ(Backend().list_get(&list, nullptr), 3);
    std::vector<std::string> names;
    for (PVELM_SCHED_TASK p = list; p; p = p->next)
        names.push_back(p->szName);
    VELMSchedTaskListFree(&list);
    // The listing uses other names than a read by number, and the last entry comes first: the
    // power-off section, then the power-on entries backwards.
    EXPECT_EQ(names, (std::vector<std::string>{"PowerOff task 0", "PowerOn task 1", "PowerOn task 0"}));
    // The filter keeps a task when it returns nonzero, so the one enabled entry of the three
    // remains.
    ASSERT_EQ(Backend().list_get(&list, [](PVELM_SCHED_TASK p) { return p->state; }), 1);
    EXPECT_EQ(list->id, 70620730);
    VELMSchedTaskListFree(&list);
}

TEST_F(SchedPower, CreatingAPowerOffTaskAppliesTheSchedule)
{
    // Two check lines without a matching entry are planted, at 03:00 and 04:05. Applying the
    // schedule must drop them, since the check lines are built from the stored entries.
    sb.Write("/etc/crontab", std::string(kOther) + "0\t3\t*\t*\t*\troot\t" +
                                 VELM_SCHED_POWEROFF_CHECK + "\n5\t4\t*\t*\t*\troot\t" +
                                 VELM_SCHED_POWEROFF_CHECK + "\n");
    TaskPtr t = Task("poweroff", "0000001", 1, 0);
    // An empty name is replaced on saving, which the expectation for szName shows.
    t->szName[0] = '\0';
    ASSERT_EQ(VELMSchedTaskSave(t.get()), 0);
    EXPECT_EQ(t->id, 90640100);
    EXPECT_STREQ(t->szName, "Power task");
    EXPECT_EQ(Str(Read(VELM_POWER_SECTION_OFF)), "1/64/1:0 ");
    // One line is left, for the entry just saved; Saturday, mask 64, appears as day 6 in the
    // crontab.
    EXPECT_EQ(CheckLines(), (std::vector<std::string>{std::string("0\t1\t*\t*\t6\troot\t") +
                                                      VELM_SCHED_POWEROFF_CHECK}));
    // A result of 0 means that the file still starts with the foreign line.
    EXPECT_EQ(sb.Read("/etc/crontab").rfind(kOther, 0), 0u);

    /* The same content again replaces the entry. */
    TaskPtr again = Task("poweroff", "0000001", 1, 0);
    ASSERT_EQ(VELMSchedTaskSave(again.get()), 0);
    EXPECT_EQ(again->id, 90640100);
    EXPECT_EQ(Str(Read(VELM_POWER_SECTION_OFF)), "1/64/1:0 ");

    /* A power-on task goes to the board. */
    TaskPtr on = Task("poweron", "0111110", 7, 30);
    ASSERT_EQ(VELMSchedTaskSave(on.get()), 0);
    EXPECT_EQ(on->id, 70620730);
    VELM_POWER_ON_HW sent;
    ASSERT_TRUE(LastSchedule(sent));
    // The power-off entry saved before is not among the times sent to the board.
    EXPECT_EQ(sent.count, 1);
    EXPECT_EQ(sent.entries[0].hour, 7);
    EXPECT_EQ(sent.entries[0].minute, 30);
    // Under UTC the hour and the days reach the board as they were entered.
    EXPECT_EQ(sent.entries[0].weekdayMask, 62);

    TaskPtr bad = Task("powercycle", "1111111", 1, 0);
    LogCapture log;
    EXPECT_EQ(VELMSchedTaskSave(bad.get()), -1);
    EXPECT_TRUE(log.Contains("Invalid app args for power [powercycle]"));
    // Hour 24 is one past the last valid hour, so the save is refused and the section stays as it
    // was.
    TaskPtr late = Task("poweroff", "1111111", 24, 0);
    EXPECT_EQ(VELMSchedTaskSave(late.get()), -1);
    EXPECT_EQ(Str(Read(VELM_POWER_SECTION_OFF)), "1/64/1:0 ");
}

TEST_F(SchedPower, EditGivesTheTaskTheNumberOfItsNewContent)
{
    TaskPtr t = Task("poweroff", "0000001", 1, 0);
    ASSERT_EQ(VELMSchedTaskSave(t.get()), 0);
    TaskPtr e = velmtest::ZeroTask();
    ASSERT_EQ(VELMSchedTaskLoad(90640100, e.get()), 0);
    e->runHour = 2;
    snprintf(e->szWeek, sizeof(e->szWeek), "1000001");
    ASSERT_EQ(VELMSchedTaskSave(e.get()), 0);
    // Sunday and Saturday give 1 + 64 = 65, so the new number reads 9, 065, 02, 00. The caller's
    // record receives it, and the old number no longer fits the entry.
    EXPECT_EQ(e->id, 90650200);
    // The edited entry takes the place of the old one; a second entry here would mean that the
    // edit had added instead.
    EXPECT_EQ(Str(Read(VELM_POWER_SECTION_OFF)), "1/65/2:0 ");
    EXPECT_EQ(CheckLines(), (std::vector<std::string>{std::string("0\t2\t*\t*\t0,6\troot\t") +
                                                      VELM_SCHED_POWEROFF_CHECK}));
    TaskPtr back = velmtest::ZeroTask();
    ASSERT_EQ(VELMSchedTaskLoad(e->id, back.get()), 0);
    EXPECT_EQ(back->runHour, 2u);

    /* Removing: a number without an entry applies nothing. */
    size_t calls = Calls().size();
    // One minute off the stored number, so no entry matches. The return value is the number of
    // entries removed, 0 here and 1 for the exact number.
    EXPECT_EQ(Backend().remove(90650201), 0);
    EXPECT_EQ(Calls().size(), calls);
    EXPECT_EQ(Backend().remove(90650200), 1);
    EXPECT_TRUE(Read(VELM_POWER_SECTION_OFF).empty());
    EXPECT_TRUE(CheckLines().empty());
}

// An edit of an entry no longer stored (removed since the task was read) is refused and
// adds nothing back: the section, the crontab and the board stay as the remove left them.
TEST_F(SchedPower, AnEditOfAnEntryNoLongerStoredAddsNothing)
{
    TaskPtr t = Task("poweroff", "0000001", 1, 0);
    ASSERT_EQ(VELMSchedTaskSave(t.get()), 0);
    TaskPtr e = velmtest::ZeroTask();
    ASSERT_EQ(VELMSchedTaskLoad(90640100, e.get()), 0);
    // Removed behind the back of the loaded record, which still carries the old number.
    ASSERT_EQ(Backend().remove(90640100), 1);
    // Taken after the removal, because that is the state the refused edit has to leave untouched.
    const std::string conf = sb.Read(VELM_POWER_SCHED_CONF), tab = sb.Read("/etc/crontab");
    const size_t calls = Calls().size();
    e->runHour = 3;
    // Called on the backend directly, so the refusal seen is the one made by the edit operation
    // itself.
    EXPECT_EQ(Backend().edit(e.get()), -1);
    EXPECT_TRUE(Read(VELM_POWER_SECTION_OFF).empty());
    EXPECT_EQ(sb.Read(VELM_POWER_SCHED_CONF), conf);
    EXPECT_EQ(sb.Read("/etc/crontab"), tab);
    EXPECT_EQ(Calls().size(), calls);
}

// An edit goes to the backend that holds the task's number: a record that names the other
// one is refused and changes nothing, neither the task nor the other backend's files.
TEST_F(SchedPower, AnEditNamingTheOtherBackendIsRefused)
{
    // The crontab task saved below needs the runner in place, and this class's own set-up does not
    // write it.
    sb.Write(VELM_SCHED_TASK_RUNNER, "#!/bin/sh\n", 0755);
    TaskPtr general(VELMSchedTaskAlloc());
    snprintf(general->szApp, sizeof(general->szApp), "VELM.TWK.TaskScheduler.Script");
    ASSERT_EQ(VELMSchedTaskSave(general.get()), 0);
    // The literal 1 in the cases below relies on this number.
    ASSERT_EQ(general->id, 1);
    TaskPtr power = Task("poweron", "0111110", 7, 30);
    ASSERT_EQ(VELMSchedTaskSave(power.get()), 0);
    ASSERT_EQ(power->id, 70620730);
    const std::string tasks = sb.Read(VELM_SCHED_TASK_FILE), conf = sb.Read(VELM_POWER_SCHED_CONF),
                      tab = sb.Read("/etc/crontab");
    struct Case {
        const char *name;
        int id, backend;
    } cases[] = {
        {"a crontab task under the power backend", 1, VELM_SCHED_BACKEND_AUTOPOWER},
        {"a power entry under the crontab backend", 70620730, VELM_SCHED_BACKEND_SCHEDULE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh record with just the number, the backend and an hour set: the mismatch between
        // the first two is what has to stop the save.
        TaskPtr t(VELMSchedTaskAlloc());
        t->id = c.id;
        t->backend = c.backend;
        t->runHour = 9;
        VLIBCErrSet(0);
        EXPECT_EQ(VELMSchedTaskSave(t.get()), -1);
        EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
        EXPECT_EQ(sb.Read(VELM_SCHED_TASK_FILE), tasks);
        EXPECT_EQ(sb.Read(VELM_POWER_SCHED_CONF), conf);
        EXPECT_EQ(sb.Read("/etc/crontab"), tab);
    }
    // Looked up without naming a backend, the number still leads to the power entry.
    TaskPtr back = velmtest::ZeroTask();
    ASSERT_EQ(VELMSchedTaskGetByID(70620730, back.get()), 0);
    EXPECT_EQ(back->backend, VELM_SCHED_BACKEND_AUTOPOWER);
}

// An enabled entry without a week day would never switch the board: it is refused, and
// so is a week text that is not seven '0' or '1' characters.
TEST_F(SchedPower, WeeksWithoutADayOrOutOfFormAreRefused)
{
    // The second text has the right length, seven characters, but wrong ones among them, a line
    // break included. The third has six characters.
    for (const char *week : {"0000000", "1x1\n[1]", "111111"}) {
        TaskPtr t = Task("poweroff", week, 1, 0);
        VLIBCErrSet(0);
        EXPECT_EQ(VELMSchedTaskSave(t.get()), -1) << week;
        EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM) << week;
        EXPECT_TRUE(Read(VELM_POWER_SECTION_OFF).empty()) << week;
        EXPECT_TRUE(CheckLines().empty());
    }
    // A disabled entry may have no week day, because no run is expected of it. It is stored with
    // mask 0 and gets no check line.
    TaskPtr off = Task("poweroff", "0000000", 1, 0, VELM_SCHED_STATE_DISABLED);
    ASSERT_EQ(VELMSchedTaskSave(off.get()), 0);
    EXPECT_EQ(Str(Read(VELM_POWER_SECTION_OFF)), "0/0/1:0 ");
}

// The schedule file and the crontab change as one, the board's answer included: a change
// that fails at the crontab or at the board leaves both files of before, byte for byte.
TEST_F(SchedPower, AFailureAtTheCrontabOrTheBoardLeavesBothFilesOfBefore)
{
    // An entry saved beforehand gives both files content of their own, so that putting them back
    // differs from emptying them.
    TaskPtr first = Task("poweroff", "0000001", 1, 0);
    ASSERT_EQ(VELMSchedTaskSave(first.get()), 0);
    const std::string conf = sb.Read(VELM_POWER_SCHED_CONF), tab = sb.Read("/etc/crontab");
    struct Case {
        const char *name;
        const char *args;
        bool boardFails;
    } cases[] = {
        {"a power-off task, the crontab's rename failing", "poweroff", false},
        {"a power-off task, the board refusing", "poweroff", true},
        {"a power-on task, the crontab's rename failing", "poweron", false},
        {"a power-on task, the board refusing", "poweron", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        sb.Write("/simbios/requests", "");
        if (c.boardFails)
            Answer(PLAT_BIOS_POWER_ON_SET, "errno=5");
        // The fault is aimed at the crontab or, where the board is to fail, at a path that is not
        // renamed, so one object serves both kinds of case. It goes out of scope with each round.
        velmtest::RenameFailsOnce fault(c.boardFails ? sb.Path("/nothing") : sb.Path("/etc/crontab"));
        TaskPtr t = Task(c.args, "1000000", 5, 30);
        EXPECT_EQ(VELMSchedTaskSave(t.get()), -1);
        // Shows that the save reached the crontab's rename in the cases meant to fail there, and
        // did not stop earlier for another reason.
        EXPECT_EQ(velmtest::RenameFailsOnce::Hit(), !c.boardFails);
        EXPECT_EQ(sb.Read(VELM_POWER_SCHED_CONF), conf);
        EXPECT_EQ(sb.Read("/etc/crontab"), tab);
    }
    sb.Write("/simbios/requests", "");
    // The same Sunday 05:30 task now saves, so the refusals above came from the faults and not
    // from its content.
    TaskPtr t = Task("poweroff", "1000000", 5, 30);
    ASSERT_EQ(VELMSchedTaskSave(t.get()), 0);
    EXPECT_EQ(Str(Read(VELM_POWER_SECTION_OFF)), "1/64/1:0 1/1/5:30 ");
}

/* Ends the process as a cut would where the change is to be recorded as made. */
ssize_t CutAtCommit(int fd, const void *pData, size_t cb)
{
    // _exit runs no destructors and no exit handlers, so nothing in the process can undo the
    // change on the way out. Other writes pass through unchanged.
    if (velmtest::IsCommitRecord(pData, cb))
        _exit(9);
    return write(fd, pData, cb);
}

// A change cut off after the board took its power-on times but before it was recorded as
// made: the next writer of the crontab puts both files back, and the board gets the times
// of the schedule it leaves again.
TEST_F(SchedPower, AChangeCutOffAfterTheBoardLeavesTheBoardWithTheScheduleOfBefore)
{
    // Saturday 06:00 is the schedule that must survive; the child tries to add Sunday 05:30 to it.
    TaskPtr kept = Task("poweron", "0000001", 6, 0);
    ASSERT_EQ(VELMSchedTaskSave(kept.get()), 0);
    const std::string conf = sb.Read(VELM_POWER_SCHED_CONF);
    pid_t pid = velmtest::ForkRun([&] {
        // Set in the child alone, so the parent's own writes, the recovery included, are not cut.
        vlib::gChangeSetCalls.write = CutAtCommit;
        TaskPtr cut = Task("poweron", "1000000", 5, 30);
        VELMSchedTaskSave(cut.get());
        return 0;
    });
    // Status 9 proves that the child ended at the commit record; had the save returned, the status
    // would be 0.
    ASSERT_EQ(velmtest::WaitChild(pid), 9);
    VELM_POWER_ON_HW board;
    ASSERT_TRUE(LastSchedule(board));
    ASSERT_EQ(board.count, 2) << "the board took the new times before the cut";
    // An unrelated crontab update, to show that recovery depends on the next writer of the file
    // and not on another power change.
    ASSERT_EQ(VELMCrontabUpdate("/usr/bin/another", "0\t2\t*\t*\t*\troot\t/usr/bin/another", 0), 0);
    EXPECT_EQ(sb.Read(VELM_POWER_SCHED_CONF), conf);
    ASSERT_TRUE(LastSchedule(board));
    // One entry, at hour 6: the board was sent the earlier schedule again, not just the files put
    // back.
    EXPECT_EQ(board.count, 1);
    EXPECT_EQ(board.entries[0].hour, 6);
}

// The power-on section written on its own (VELMAutoPowerConfSet) while another process adds
// power-off entries through the backend: every entry whose save said success stays, under
// the lock both writers of the file hold across reading and writing it.
TEST_F(SchedPower, ASectionWrittenAloneNeverDropsTheOtherWritersEntries)
{
    // The power-off section has to hold all of these entries at once, so the figure must stay
    // within VELM_POWER_SCHED_MAX.
    const int rounds = 25;
    pid_t pid = velmtest::ForkRun([&] {
        // The child writes four times as often as the parent saves, so that the two overlap for
        // longer.
        for (int i = 0; i < rounds * 4; ++i) {
            VELM_POWER_SCHED on = {1, 0x7f, (uint8_t)(i % 24), 0};
            if (VELMAutoPowerConfSet(VELM_POWER_SECTION_ON, 1, &on) < 0)
                return 1;
        }
        return 0;
    });
    int saved = 0;
    for (int i = 0; i < rounds; ++i) {
        // Each round needs its own time, since equal content would replace an entry instead of
        // adding one. Rounds 0 to 23 use minute 1 of each hour, and round 24 is 00:02.
        TaskPtr t = Task("poweroff", "1111111", (unsigned)(i % 24), (unsigned)(i / 24 + 1));
        // Counted rather than asserted, so that a failed save does not leave the test before the
        // child has been waited for.
        saved += VELMSchedTaskSave(t.get()) == 0 ? 1 : 0;
    }
    EXPECT_EQ(velmtest::WaitChild(pid), 0);
    EXPECT_EQ(saved, rounds);
    EXPECT_EQ(Read(VELM_POWER_SECTION_OFF).size(), (size_t)saved) << Str(Read(VELM_POWER_SECTION_OFF));
    // Each enabled power-off entry has one check line, so the crontab must agree with the section.
    EXPECT_EQ(CheckLines().size(), (size_t)saved);
}

TEST_F(SchedPower, AFullSectionTakesNoMoreEntries)
{
    std::vector<VELM_POWER_SCHED> full;
    // The mask grows with the index, which gives every entry a different number.
    for (int i = 0; i < VELM_POWER_SCHED_MAX; ++i)
        full.push_back(Entry(0, 1 + i, i % 24, i % 60));
    ASSERT_EQ(VELMAutoPowerConfSet(VELM_POWER_SECTION_OFF, VELM_POWER_SCHED_MAX, full.data()),
              VELM_POWER_SCHED_MAX);
    std::string before = sb.Read(VELM_POWER_SCHED_CONF);
    // Enabled, for every day at 23:59: content that no entry in the section has, so saving it
    // would need a new place.
    TaskPtr t = Task("poweroff", "1111111", 23, 59);
    VLIBCErrSet(0);
    EXPECT_EQ(VELMSchedTaskSave(t.get()), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
    EXPECT_EQ(sb.Read(VELM_POWER_SCHED_CONF), before);
    /* An entry already there is still replaced. */
    TaskPtr e = velmtest::ZeroTask();
    // 8, 001, 00, 00 is the first entry of the loop: disabled, Sunday, midnight.
    ASSERT_EQ(VELMSchedTaskLoad(80010000, e.get()), 0);
    e->state = 1;
    ASSERT_EQ(VELMSchedTaskSave(e.get()), 0);
    EXPECT_EQ(Read(VELM_POWER_SECTION_OFF).size(), (size_t)VELM_POWER_SCHED_MAX);
    // Enabling the entry changes its number but not its place or the size of the section, so a
    // full section does not stand in the way.
    EXPECT_EQ(Read(VELM_POWER_SECTION_OFF)[0].enabled, 1);
}

// A run of any task first has the board's power-on times follow the UTC offset, when it
// changed since they were sent (here kept from an hour west of UTC).
TEST_F(SchedPower, ARunSendsThePowerOnTimesAgainAfterTheOffsetChanged)
{
    VELM_POWER_SCHED on[] = {Entry(1, 0x7F, 7, 0)};
    ASSERT_EQ(VELMAutoPowerConfSet(VELM_POWER_SECTION_ON, 1, on), 1);
    // The stored offset says 3600 while the zone in force is UTC, so the next run finds a
    // difference.
    sb.Write(VELM_POWER_SCHED_OFFSET, "3600\n");
    TaskPtr task = Task("poweron", "1111111", 1, 0);
    int status = -1;
    char comment[8];
    // The crontab backend is used on purpose: the offset is checked whichever backend runs the
    // task.
    const VELM_SCHED_BACKEND &schedule = velm::SchedBackends().slots[0];
    ASSERT_EQ(schedule.run(task.get(), &status, comment, sizeof(comment)), 0);
    std::vector<unsigned long> sent = Requests();
    EXPECT_EQ(std::count(sent.begin(), sent.end(), (unsigned long)PLAT_BIOS_POWER_ON_SET), 1);
    // The new offset is recorded after the times were sent, and that is what keeps the second run
    // from sending them again.
    EXPECT_EQ(sb.Read(VELM_POWER_SCHED_OFFSET), "0\n");
    ASSERT_EQ(Backend().run(task.get(), &status, comment, sizeof(comment)), 0);
    sent = Requests();
    EXPECT_EQ(std::count(sent.begin(), sent.end(), (unsigned long)PLAT_BIOS_POWER_ON_SET), 1)
        << "the same offset sends nothing";
}

TEST_F(SchedPower, RunNowRunsOnlyTheFeasibilityCheck)
{
    // The script leaves a trace for every run and fails with a code of its own, so both the run
    // and its result can be recognised.
    sb.Script(VELM_SCHED_POWEROFF_CHECK, "echo ran >> " + sb.Path("/checked") + "\nexit 5\n");
    const VELM_SCHED_BACKEND &b = Backend();
    TaskPtr on = Task("poweron", "1111111", 1, 0);
    int status = -1;
    // Filled beforehand, to show that a run without a message empties the buffer.
    char comment[8] = "junk";
    // A power-on task has nothing to check: it reports success and the script leaves no trace.
    ASSERT_EQ(b.run(on.get(), &status, comment, sizeof(comment)), 0);
    EXPECT_EQ(status, VELM_SCHED_RUN_OK);
    EXPECT_STREQ(comment, "");
    EXPECT_FALSE(sb.Exists("/checked"));
    TaskPtr off = Task("poweroff", "1111111", 1, 0);
    // The call returns 0 although the script fails. The return value tells whether the run took
    // place, and the status tells how it ended.
    ASSERT_EQ(b.run(off.get(), &status, comment, sizeof(comment)), 0);
    EXPECT_EQ(status, VELM_SCHED_RUN_FAILED);
    // The comment is the script's exit code as text.
    EXPECT_STREQ(comment, "5");
    EXPECT_EQ(sb.Read("/checked"), "ran\n");
    // The status pointer is required; without it the run is refused.
    EXPECT_EQ(b.run(off.get(), nullptr, comment, 8), -1);
}

// Takes a task from creation to a changed state without touching a field of the record, as a
// caller that knows just the accessor functions would.
TEST_F(SchedPower, ConversionStepRoadThroughTheAccessorsOnly)
{
    TaskPtr t(VELMSchedTaskAlloc());
    // The backend has to be set before loading number -1, or the defaults would not be those of a
    // power task.
    ASSERT_EQ(VELMSchedTaskSetBackend(t.get(), VELM_SCHED_BACKEND_AUTOPOWER), 0);
    ASSERT_EQ(VELMSchedTaskLoad(-1, t.get()), 0);
    char name[16];
    ASSERT_EQ(VELMSchedTaskGetName(name, sizeof(name), t.get()), 0);
    EXPECT_STREQ(name, "Power");
    ASSERT_EQ(VELMSchedTaskSetAppArgs(t.get(), "poweroff"), 0);
    ASSERT_EQ(VELMSchedTaskSetWeek(t.get(), "0111110"), 0);
    ASSERT_EQ(VELMSchedTaskSetRunHour(t.get(), 23), 0);
    ASSERT_EQ(VELMSchedTaskSetRunMin(t.get(), 15), 0);
    ASSERT_EQ(VELMSchedTaskSave(t.get()), 0);
    int32_t id = 0;
    ASSERT_EQ(VELMSchedTaskGetID(&id, t.get()), 0);
    // 9, 062, 23, 15. The state was not set here, so the leading 9 shows that a new power task
    // starts enabled.
    EXPECT_EQ(id, 90622315);

    TaskPtr u(VELMSchedTaskAlloc());
    ASSERT_EQ(VELMSchedTaskLoad(id, u.get()), 0);
    // Disabling turns the leading 9 into 8 and leaves the other digits alone. The entry stays in
    // the section, but its check line goes from the crontab.
    ASSERT_EQ(VELMSchedTaskSetState(u.get(), 0), 0);
    ASSERT_EQ(VELMSchedTaskSave(u.get()), 0);
    ASSERT_EQ(VELMSchedTaskGetID(&id, u.get()), 0);
    EXPECT_EQ(id, 80622315);
    EXPECT_EQ(Str(Read(VELM_POWER_SECTION_OFF)), "0/62/23:15 ");
    EXPECT_TRUE(CheckLines().empty());
}

}  // namespace
