// The task record: its defaults, the setters and getters of every field, cutting of texts,
// flags that store 1 only for 1, and the argument checks.
#include <gtest/gtest.h>
#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include "sched_fixture.hpp"

using velmtest::LogCapture;
using velmtest::SchedTest;
using velmtest::TaskPtr;

namespace {

// Runs task records through the C interface and compares what it reports with the raw struct
// fields. Most cases take a record from ZeroTask, call a setter, look at the field itself, then
// read it back through the getter, so an error in one of the pair can't hide behind the other. The
// calls return a status, 0 or -1, and hand their answer over through the first pointer argument.
// Tables of function pointers let one loop cover many fields; a new field needs just a new row.
class SchedRecord : public SchedTest {};

TEST_F(SchedRecord, AllocFillsTheCrontabBackendsDefaultTask)
{
    // This first record is made before the test writes a task file, so its name gets the number 1.
    TaskPtr t(VELMSchedTaskAlloc());
    ASSERT_TRUE(t);
    EXPECT_EQ(t->backend, VELM_SCHED_BACKEND_SCHEDULE);
    // The id -1 belongs to a record not yet saved; VELMSchedTaskIsNew answers 1 for this record
    // below.
    EXPECT_EQ(t->id, -1);
    EXPECT_STREQ(t->szName, "Task 1");
    EXPECT_EQ(t->state, VELM_SCHED_STATE_ENABLED);
    EXPECT_STREQ(t->szWeek, "1111111");
    // One sum stands for five checks: the fields are unsigned, so short of a wrap past 2^32 it is
    // 0 just when each of them is 0.
    EXPECT_EQ(t->startYear + t->startMonth + t->startDay + t->runHour + t->runMin, 0u);
    EXPECT_EQ(t->repeatHour + t->lastWorkHour + t->owner, 0u);
    for (int32_t flag : {t->listable, t->canEditName, t->canEditOwner, t->canRunAppSameTime,
                         t->canRunFromUI, t->canDeleteFromUI, t->canEditFromUI})
        EXPECT_EQ(flag, 1);
    EXPECT_EQ(t->canRunTaskSameTime, 0);
    EXPECT_EQ(t->simpleEditForm, 0);
    EXPECT_STREQ(t->szEditDialog, "VELM.TWK.TaskScheduler.EditDialog");
    for (const char *text : {t->szEditForm, t->szApp, t->szAppName, t->szAppArgs, t->szAction,
                             t->szCmd, t->szNextTriggerTime})
        EXPECT_STREQ(text, "");
    int v = 0;
    // The return value is the status of the call, the answer is in v; both need a check, as a
    // failed call could leave v as it was.
    ASSERT_EQ(VELMSchedTaskIsNew(&v, t.get()), 0);
    EXPECT_EQ(v, 1);
    ASSERT_EQ(VELMSchedTaskIsTypeDaily(&v, t.get()), 0);
    EXPECT_EQ(v, 1);

    /* The default name follows the number the next task would get. */
    sb.Write(VELM_SCHED_TASK_FILE, "[1]\nid=1\n[2]\nid=2\n[4]\nid=4\n");
    // The ids 1, 2 and 4 are taken, so the next number is the first gap, 3, and neither the count
    // plus one (4) nor the highest plus one (5).
    TaskPtr u(VELMSchedTaskAlloc());
    ASSERT_TRUE(u);
    EXPECT_STREQ(u->szName, "Task 3");
}

TEST_F(SchedRecord, TypeSettersAndPredicatesPairUp)
{
    using Setter = int (*)(PVELM_SCHED_TASK);
    using Pred = int (*)(int *, const VELM_SCHED_TASK *);
    // The order of the rows matters: the index of a row is also the type value its setter must
    // store, 0 for once up to 4 for yearly.
    const std::vector<std::pair<Setter, Pred>> types = {
        {VELMSchedTaskSetTypeOnce, VELMSchedTaskIsTypeOnce},
        {VELMSchedTaskSetTypeDaily, VELMSchedTaskIsTypeDaily},
        {VELMSchedTaskSetTypeWeekly, VELMSchedTaskIsTypeWeekly},
        {VELMSchedTaskSetTypeMonthly, VELMSchedTaskIsTypeMonthly},
        {VELMSchedTaskSetTypeYearly, VELMSchedTaskIsTypeYearly},
    };
    TaskPtr t = velmtest::ZeroTask();
    for (size_t i = 0; i < types.size(); ++i) {
        ASSERT_EQ(types[i].first(t.get()), 0);
        EXPECT_EQ(t->type, (int)i);
        // Every predicate is asked about every type, 25 pairs in all. After the weekly setter (i =
        // 2) the answers must be 0 0 1 0 0, so a predicate that is true for a neighbouring type is
        // caught.
        for (size_t k = 0; k < types.size(); ++k) {
            // Starts at -1, which is neither answer, so a predicate that returns 0 without writing
            // v fails the comparison.
            int v = -1;
            ASSERT_EQ(types[k].second(&v, t.get()), 0);
            EXPECT_EQ(v, i == k ? 1 : 0) << i << " " << k;
        }
    }
}

// One row per flag. The pointer to member gives the test the stored number itself, which the
// getter would hide since it turns what it reads into 0 or 1.
struct FlagAccess {
    const char *name;
    int (*set)(PVELM_SCHED_TASK, int);
    int (*get)(int *, const VELM_SCHED_TASK *);
    int32_t VELM_SCHED_TASK::*field;
};

TEST_F(SchedRecord, FlagsStoreOneOnlyForOne)
{
    const FlagAccess flags[] = {
        {"listable", VELMSchedTaskSetListable, VELMSchedTaskGetListable, &VELM_SCHED_TASK::listable},
        {"edit name", VELMSchedTaskSetCanEditName, VELMSchedTaskGetCanEditName,
         &VELM_SCHED_TASK::canEditName},
        {"edit owner", VELMSchedTaskSetCanEditOwner, VELMSchedTaskGetCanEditOwner,
         &VELM_SCHED_TASK::canEditOwner},
        {"simple form", VELMSchedTaskSetSimpleEditForm, VELMSchedTaskGetSimpleEditForm,
         &VELM_SCHED_TASK::simpleEditForm},
        {"app same time", VELMSchedTaskSetCanRunAppSameTime, VELMSchedTaskGetCanRunAppSameTime,
         &VELM_SCHED_TASK::canRunAppSameTime},
        {"task same time", VELMSchedTaskSetCanRunTaskSameTime, VELMSchedTaskGetCanRunTaskSameTime,
         &VELM_SCHED_TASK::canRunTaskSameTime},
        {"run from ui", VELMSchedTaskSetCanRunFromUI, VELMSchedTaskGetCanRunFromUI,
         &VELM_SCHED_TASK::canRunFromUI},
        {"delete from ui", VELMSchedTaskSetCanDeleteFromUI, VELMSchedTaskGetCanDeleteFromUI,
         &VELM_SCHED_TASK::canDeleteFromUI},
        {"edit from ui", VELMSchedTaskSetCanEditFromUI, VELMSchedTaskGetCanEditFromUI,
         &VELM_SCHED_TASK::canEditFromUI},
    };
    TaskPtr t = velmtest::ZeroTask();
    for (const FlagAccess &f : flags) {
        // The order makes 5 and 2 follow a stored 1: each has to clear the flag, so a setter that
        // ignored values other than 0 and 1 would fail. The stored results are 1, 0, 0, 0, 1, 0.
        for (int value : {1, 5, 0, -1, 1, 2}) {
            ASSERT_EQ(f.set(t.get(), value), 0) << f.name;
            EXPECT_EQ(t.get()->*f.field, value == 1 ? 1 : 0) << f.name << " " << value;
            int got = -1;
            ASSERT_EQ(f.get(&got, t.get()), 0);
            EXPECT_EQ(got, value == 1 ? 1 : 0) << f.name << " " << value;
        }
        /* A getter answers 1 only for a stored 1. */
        t.get()->*f.field = 7;
        // The 7 was put in past the setter, so this shows that the getter compares with 1 by
        // itself and doesn't rely on the setter having cleaned the value.
        int got = -1;
        ASSERT_EQ(f.get(&got, t.get()), 0);
        EXPECT_EQ(got, 0) << f.name;
    }
    /* The state setter gives only disabled or enabled; the predicate reads it. */
    int v = -1;
    // A state of 2 is stored as 0, disabled, in the same way as the flags.
    ASSERT_EQ(VELMSchedTaskSetState(t.get(), 2), 0);
    EXPECT_EQ(t->state, 0);
    ASSERT_EQ(VELMSchedTaskIsEnabled(&v, t.get()), 0);
    EXPECT_EQ(v, 0);
    ASSERT_EQ(VELMSchedTaskSetState(t.get(), 1), 0);
    ASSERT_EQ(VELMSchedTaskIsEnabled(&v, t.get()), 0);
    EXPECT_EQ(v, 1);
}

TEST_F(SchedRecord, NumbersAreStoredWithoutRangeChecks)
{
    // The rows hold uint32_t accessors; the signed id and backend have other signatures and are
    // tested after the loop.
    struct Num {
        int (*set)(PVELM_SCHED_TASK, uint32_t);
        int (*get)(uint32_t *, const VELM_SCHED_TASK *);
        uint32_t VELM_SCHED_TASK::*field;
    } nums[] = {
        {VELMSchedTaskSetOwner, VELMSchedTaskGetOwner, &VELM_SCHED_TASK::owner},
        {VELMSchedTaskSetStartYear, VELMSchedTaskGetStartYear, &VELM_SCHED_TASK::startYear},
        {VELMSchedTaskSetStartMonth, VELMSchedTaskGetStartMonth, &VELM_SCHED_TASK::startMonth},
        {VELMSchedTaskSetStartDay, VELMSchedTaskGetStartDay, &VELM_SCHED_TASK::startDay},
        {VELMSchedTaskSetRunHour, VELMSchedTaskGetRunHour, &VELM_SCHED_TASK::runHour},
        {VELMSchedTaskSetRunMin, VELMSchedTaskGetRunMin, &VELM_SCHED_TASK::runMin},
        {VELMSchedTaskSetRepeatHour, VELMSchedTaskGetRepeatHour, &VELM_SCHED_TASK::repeatHour},
        {VELMSchedTaskSetLastWorkHour, VELMSchedTaskGetLastWorkHour,
         &VELM_SCHED_TASK::lastWorkHour},
    };
    TaskPtr t = velmtest::ZeroTask();
    // Each field gets its own number, 99, 1099 and so on up to 7099, so a getter that reads the
    // wrong field is noticed. The month is thus 2099 and the hour 4099, and both must be kept as
    // given.
    uint32_t value = 99;
    for (const Num &n : nums) {
        ASSERT_EQ(n.set(t.get(), value), 0);
        EXPECT_EQ(t.get()->*n.field, value);
        uint32_t got = 0;
        ASSERT_EQ(n.get(&got, t.get()), 0);
        EXPECT_EQ(got, value);
        value += 1000;
    }
    int32_t got = 0;
    ASSERT_EQ(VELMSchedTaskSetID(t.get(), 70620730), 0);
    ASSERT_EQ(VELMSchedTaskGetID(&got, t.get()), 0);
    EXPECT_EQ(got, 70620730);
    // A negative backend comes back unchanged, so the setter doesn't check that such a backend
    // exists.
    ASSERT_EQ(VELMSchedTaskSetBackend(t.get(), -3), 0);
    ASSERT_EQ(VELMSchedTaskGetBackend(&got, t.get()), 0);
    EXPECT_EQ(got, -3);
    // With a real id stored the record no longer counts as new, the opposite of the fresh record
    // above.
    int isNew = -1;
    ASSERT_EQ(VELMSchedTaskIsNew(&isNew, t.get()), 0);
    EXPECT_EQ(isNew, 0);
}

struct TextAccess {
    const char *name;
    int (*set)(PVELM_SCHED_TASK, const char *);
    int (*get)(char *, int, const VELM_SCHED_TASK *);
    // The size of the field in bytes with its terminator, so the longest text it keeps is size - 1
    // characters.
    size_t size;
};

TEST_F(SchedRecord, TextsAreCutToTheFieldAndToTheBuffer)
{
    const TextAccess texts[] = {
        {"edit dialog", VELMSchedTaskSetEditDialog, VELMSchedTaskGetEditDialog, 1024},
        {"edit form", VELMSchedTaskSetEditForm, VELMSchedTaskGetEditForm, 1024},
        {"name", VELMSchedTaskSetName, VELMSchedTaskGetName, 4096},
        {"app args", VELMSchedTaskSetAppArgs, VELMSchedTaskGetAppArgs, 8192},
        {"app name", VELMSchedTaskSetAppName, VELMSchedTaskGetAppName, 1024},
        {"app", VELMSchedTaskSetApp, VELMSchedTaskGetApp, 1024},
        {"week", VELMSchedTaskSetWeek, VELMSchedTaskGetWeek, 8},
        {"cmd", VELMSchedTaskSetCmd, VELMSchedTaskGetCmd, 16384},
        {"action", VELMSchedTaskSetAction, VELMSchedTaskGetAction, 1024},
    };
    TaskPtr t = velmtest::ZeroTask();
    for (const TextAccess &a : texts) {
        // Ten characters more than the field size force a cut. For the week field, 18 characters
        // go in and the 7 that fit beside the terminator come out. The leading 'a' proves that the
        // start of the text is what survives.
        std::string longText(a.size + 10, 'x');
        longText[0] = 'a';
        ASSERT_EQ(a.set(t.get(), longText.c_str()), 0) << a.name;
        // Larger than the field, so the getter has room for everything and the cut seen here must
        // be the setter's.
        std::vector<char> buf(a.size + 100, '?');
        ASSERT_EQ(a.get(buf.data(), (int)buf.size(), t.get()), 0);
        EXPECT_EQ(std::string(buf.data()), longText.substr(0, a.size - 1)) << a.name;
        // Now the buffer is the limit: 4 bytes hold 3 characters and the terminator.
        char small[4];
        ASSERT_EQ(a.get(small, sizeof(small), t.get()), 0);
        EXPECT_STREQ(small, "axx") << a.name;
    }
    // Eight day digits are one too many; the last is dropped and the first seven stay in place.
    ASSERT_EQ(VELMSchedTaskSetWeek(t.get(), "10000011"), 0);
    EXPECT_STREQ(t->szWeek, "1000001");
    // The text is written straight into the field, as this part tests the getter alone.
    snprintf(t->szNextTriggerTime, sizeof(t->szNextTriggerTime), "2014-05-15 09:00");
    char buf[64];
    ASSERT_EQ(VELMSchedTaskGetNextTriggerTime(buf, sizeof(buf), t.get()), 0);
    EXPECT_STREQ(buf, "2014-05-15 09:00");
}

TEST_F(SchedRecord, NullArgumentsAreRefusedAndNamedInTheLog)
{
    TaskPtr t = velmtest::ZeroTask();
    // Has to exist before the calls below, since their messages are searched for at the end.
    LogCapture log;
    // Lambdas give calls of different signatures one shape. Each has at least one bad argument: a
    // null record, a null text or output, or a buffer size of 0.
    const std::vector<std::function<int()>> calls = {
        [] { return VELMSchedTaskFree(nullptr); },
        [] { return VELMSchedTaskSetTypeWeekly(nullptr); },
        [] { return VELMSchedTaskSetListable(nullptr, 1); },
        [] { return VELMSchedTaskSetOwner(nullptr, 1); },
        [] { return VELMSchedTaskSetName(nullptr, "x"); },
        [&] { return VELMSchedTaskSetName(t.get(), nullptr); },
        [] { return VELMSchedTaskIsTypeOnce(nullptr, nullptr); },
        [&] { return VELMSchedTaskGetOwner(nullptr, t.get()); },
        [] { int v; return VELMSchedTaskGetListable(&v, nullptr); },
        [&] { return VELMSchedTaskGetName(nullptr, 10, t.get()); },
        [&] { char b[4]; return VELMSchedTaskGetName(b, 0, t.get()); },
        [] { char b[4]; return VELMSchedTaskGetCmd(b, 4, nullptr); },
    };
    for (size_t i = 0; i < calls.size(); ++i) {
        // Clearing the error first ties the code read afterwards to this call and not to the one
        // before.
        VLIBCErrSet(0);
        EXPECT_EQ(calls[i](), -1) << i;
        EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM) << i;
    }
    // The log names the header that holds the check and quotes the failed condition. Null is
    // written in two ways there, ((void *)0) for szVal and NULL for pTask, so the texts must match
    // to the letter.
    EXPECT_TRUE(log.Contains("velmschedsetter.hpp"));
    EXPECT_TRUE(log.Contains("velmschedgetter.hpp"));
    EXPECT_TRUE(log.Contains("Invaild Argument (((void *)0) != szVal)=[0]"));
    EXPECT_TRUE(log.Contains("Invaild Argument (0 < cbBuf)=[0]"));
    EXPECT_TRUE(log.Contains("Invaild Argument (NULL != pTask)=[0]"));
    EXPECT_STREQ(t->szName, "");
}

}  // namespace
