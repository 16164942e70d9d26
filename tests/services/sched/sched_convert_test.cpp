// The stored form of a task (a string map of the key table), the enum and flag helpers,
// and the sort of task lists.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "sched_fixture.hpp"
#include "sched/sched_parm.hpp"
#include "vlib/base64.h"

using velmtest::LogCapture;
using velmtest::SchedTest;
using velmtest::TaskPtr;

namespace {

// Owns one string map for the length of a scope. Setting a value takes the address of the pointer,
// as the library call may change it, so tests use p afresh and keep no copy across Set().
struct HashPtr {
    PVLIB_SZHASH p = VLIBCSzHashAlloc(1024);
    ~HashPtr() { VLIBCSzHashFree(p); }
    const char *Get(const char *key) const { return VLIBCSzHashGetValue(p, key); }
    void Set(const char *key, const char *value) { VLIBCSzHashSetValue(&p, key, value); }
};

// Tests turn the task from Filled() into a map, sometimes alter the map, and read it into a zeroed
// task, so whatever the second task holds came from the map.
class SchedConvert : public SchedTest {
protected:
    /* A filled task, as a caller would set it. */
    TaskPtr Filled()
    {
        // Allocated rather than zeroed, because the allocator also fills defaults that the tests
        // look for later, such as listable and the edit dialog name.
        TaskPtr t(VELMSchedTaskAlloc());
        t->id = 12;
        t->state = 1;
        t->type = 2;
        t->owner = 1026;
        t->runHour = 8;
        t->runMin = 5;
        // The line break is deliberate: the stored name has a space in its place. The command
        // below has one too, with quotes and an equals sign, but it must come back unchanged,
        // which is why it is stored as base64.
        snprintf(t->szName, sizeof(t->szName), "Backup\nnightly");
        snprintf(t->szApp, sizeof(t->szApp), "VELM.TWK.BackupApp.LocalBackup");
        snprintf(t->szAppName, sizeof(t->szAppName), "#backup:app_name#");
        snprintf(t->szAction, sizeof(t->szAction), "#tree:leaf_usbbkp#");
        snprintf(t->szCmd, sizeof(t->szCmd), "echo 'a=b'\nexit 3");
        snprintf(t->szWeek, sizeof(t->szWeek), "0100010");
        return t;
    }
};

TEST_F(SchedConvert, StoredFormHoldsEveryStoredKeyAndComesBack)
{
    TaskPtr t = Filled();
    HashPtr h;
    ASSERT_EQ(VELMSchedInitHashFromTask(&h.p, t.get()), 0);
    // The count pins the number of stored keys; a new stored row in the key table has to be added
    // here, and to the 28 in the test with the unnamed state.
    EXPECT_EQ(h.p->nItems, 29);
    EXPECT_EQ(h.Get("backend"), nullptr);
    EXPECT_EQ(h.Get("next trigger time"), nullptr);
    EXPECT_STREQ(h.Get("state"), "enabled");
    EXPECT_STREQ(h.Get("type"), "weekly");
    EXPECT_STREQ(h.Get("id"), "12");
    EXPECT_STREQ(h.Get("owner"), "1026");
    EXPECT_STREQ(h.Get("listable"), "1");
    EXPECT_STREQ(h.Get("name"), "Backup nightly");
    EXPECT_STREQ(h.Get("cmd"), VELMEncodingBase64EncodeStr(t->szCmd, strlen(t->szCmd)));

    TaskPtr back = velmtest::ZeroTask();
    // A value no default would give, so that it shows whether reading the map leaves a field
    // without a stored key alone.
    back->backend = -3;
    ASSERT_EQ(VELMSchedInitTaskFromHash(back.get(), h.p), 0);
    EXPECT_STREQ(back->szCmd, "echo 'a=b'\nexit 3");
    EXPECT_STREQ(back->szName, "Backup nightly");
    EXPECT_EQ(back->backend, -3);  // not a stored key
    EXPECT_EQ(back->id, 12);
    EXPECT_EQ(back->state, 1);
    EXPECT_EQ(back->type, 2);
    EXPECT_EQ(back->owner, 1026u);
    EXPECT_EQ(back->runHour, 8u);
    EXPECT_EQ(back->runMin, 5u);
    EXPECT_STREQ(back->szWeek, "0100010");
    EXPECT_STREQ(back->szEditDialog, "VELM.TWK.TaskScheduler.EditDialog");
    EXPECT_EQ(back->canRunTaskSameTime, 0);
}

TEST_F(SchedConvert, ReadingTheMapFollowsTheKeyTable)
{
    // Each case changes one key of an otherwise good map. Some keys must be present and others may
    // be missing; run hour takes only plain digits up to 32 bits (4294967296 is one too many),
    // while listable reads the leading number of "1a". An unknown type name is passed over without
    // an error, and the asterisk in the command is no base64 character.
    struct Case {
        const char *what;
        const char *key;
        const char *value;  // nullptr: key removed
        int result;
        int error;
    } cases[] = {
        {"owner absent reads as 0", "owner", nullptr, 0, 0},
        {"run hour absent fails", "run hour", nullptr, -1, VLIB_ERR_NOT_FOUND},
        {"run hour with a letter fails", "run hour", "7a", -1, VLIB_ERR_MALFORMED},
        {"run hour negative fails", "run hour", "-1", -1, VLIB_ERR_MALFORMED},
        {"run hour beyond 32 bits fails", "run hour", "4294967296", -1, VLIB_ERR_MALFORMED},
        {"listable with a letter reads its number", "listable", "1a", 0, 0},
        {"type in capitals leaves the field", "type", "Weekly", 0, 0},
        {"cmd outside the alphabet fails", "cmd", "ZWNo*G8=", -1, VLIB_ERR_MALFORMED},
        {"state absent fails", "state", nullptr, -1, VLIB_ERR_NOT_FOUND},
    };
    for (const Case &c : cases) {
        TaskPtr t = Filled();
        HashPtr h;
        ASSERT_EQ(VELMSchedInitHashFromTask(&h.p, t.get()), 0);
        if (c.value)
            h.Set(c.key, c.value);
        else
            VLIBCSzHashRemoveKey(h.p, c.key);
        TaskPtr back = velmtest::ZeroTask();
        back->type = 9;
        back->owner = 77;
        LogCapture log;
        // Cleared for each case, so that an error code left by the case before cannot satisfy the
        // check.
        VLIBCErrSet(0);
        EXPECT_EQ(VELMSchedInitTaskFromHash(back.get(), h.p), c.result) << c.what;
        if (c.result < 0) {
            EXPECT_EQ(VLIBCErrGet(), c.error) << c.what;
        }
        if (c.error == VLIB_ERR_NOT_FOUND) {
            // The log must name the key that was missing, not merely report a failure.
            EXPECT_TRUE(log.Contains(std::string("Get hash value failed. key:[") + c.key)) << c.what;
        }
    }
    TaskPtr t = Filled();
    HashPtr h;
    ASSERT_EQ(VELMSchedInitHashFromTask(&h.p, t.get()), 0);
    // The three tolerated changes together, now looking at the fields: the missing owner reads as
    // 0, "1a" gives 1, and the unknown type name leaves the 9 set beforehand.
    VLIBCSzHashRemoveKey(h.p, "owner");
    h.Set("listable", "1a");
    h.Set("type", "Weekly");
    TaskPtr back = velmtest::ZeroTask();
    back->type = 9;
    ASSERT_EQ(VELMSchedInitTaskFromHash(back.get(), h.p), 0);
    EXPECT_EQ(back->owner, 0u);
    EXPECT_EQ(back->listable, 1);
    EXPECT_EQ(back->type, 9);
}

TEST_F(SchedConvert, UnnamedEnumValueIsLeftOutOfTheMap)
{
    TaskPtr t = Filled();
    // No state has the value 7. Writing the map still succeeds and just drops the key, 29 - 1 = 28
    // items, but state is a required key, so the same map cannot be read back.
    t->state = 7;
    HashPtr h;
    ASSERT_EQ(VELMSchedInitHashFromTask(&h.p, t.get()), 0);
    EXPECT_EQ(h.Get("state"), nullptr);
    EXPECT_EQ(h.p->nItems, 28);
    TaskPtr back = velmtest::ZeroTask();
    LogCapture log;
    EXPECT_EQ(VELMSchedInitTaskFromHash(back.get(), h.p), -1);
    EXPECT_TRUE(log.Contains("Get hash value failed. key:[state]"));
}

TEST_F(SchedConvert, CommandIsDecodedWholeOrRefused)
{
    // Lengths on either side of a power of two and one far beyond it. The size of the command
    // field decides which must decode whole and which must be refused; a shortened command would
    // be a different command.
    for (size_t len : {16383u, 16384u, 30000u}) {
        std::string cmd(len, 'c');
        HashPtr h;
        TaskPtr t = Filled();
        ASSERT_EQ(VELMSchedInitHashFromTask(&h.p, t.get()), 0);
        // Base64 turns 3 bytes into 4, so twice the length leaves room for the closing zero as
        // well. The command is encoded here and put into the map directly, because a task could
        // not carry one that is too long.
        std::vector<char> enc(len * 2);
        ASSERT_EQ(VELMEncodingBase64Encode(cmd.data(), cmd.size(), enc.data(), enc.size(), 1), 1);
        h.Set("cmd", enc.data());
        TaskPtr back = velmtest::ZeroTask();
        VLIBCErrSet(0);
        if (len < sizeof(back->szCmd)) {
            ASSERT_EQ(VELMSchedInitTaskFromHash(back.get(), h.p), 0);
            EXPECT_EQ(std::string(back->szCmd), cmd);
        } else {
            EXPECT_EQ(VELMSchedInitTaskFromHash(back.get(), h.p), -1) << len;
            EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BUFFER_SMALL) << len;
        }
    }
    /* The longest command the field holds goes through the stored form. */
    TaskPtr t = Filled();
    // Fills all but the last byte, which is left to end the string.
    memset(t->szCmd, 'z', sizeof(t->szCmd) - 1);
    HashPtr h;
    ASSERT_EQ(VELMSchedInitHashFromTask(&h.p, t.get()), 0);
    TaskPtr back = velmtest::ZeroTask();
    ASSERT_EQ(VELMSchedInitTaskFromHash(back.get(), h.p), 0);
    EXPECT_EQ(strlen(back->szCmd), sizeof(back->szCmd) - 1);
}

TEST_F(SchedConvert, BadArgumentsAreRefused)
{
    TaskPtr t = Filled();
    HashPtr h;
    // Tells the two null cases apart: no address of a map at all, and a good address that holds no
    // map.
    PVLIB_SZHASH none = nullptr;
    LogCapture log;
    EXPECT_EQ(VELMSchedInitHashFromTask(nullptr, t.get()), -1);
    EXPECT_EQ(VELMSchedInitHashFromTask(&none, t.get()), -1);
    EXPECT_EQ(VELMSchedInitHashFromTask(&h.p, nullptr), -1);
    EXPECT_EQ(VELMSchedInitTaskFromHash(t.get(), nullptr), -1);
    EXPECT_EQ(VELMSchedInitTaskFromHash(nullptr, h.p), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
    // The log carries the failed condition as text, in one place with NULL expanded to ((void *)0)
    // and in another as written. Rewording a check or moving it into another macro changes the
    // text and fails this test.
    EXPECT_TRUE(log.Contains("(((void *)0) != *ppHash)"));
    uint32_t field = 0;
    EXPECT_EQ(velm::str_to_unsigned(nullptr, "1"), -1);
    EXPECT_EQ(velm::str_to_unsigned(&field, nullptr), -1);
    EXPECT_TRUE(log.Contains("(((void *)0) != private_data)"));
    EXPECT_TRUE(log.Contains("(NULL != str)"));
}

TEST_F(SchedConvert, EnumTables)
{
    EXPECT_STREQ(VELMSchedEnumToName(gVELMSchedStateEnum, 2), "NotExisted");
    EXPECT_STREQ(VELMSchedEnumToName(gVELMSchedTypeEnum, 4), "yearly");
    EXPECT_EQ(VELMSchedEnumToValue(gVELMSchedTypeEnum, "monthly"), 3);
    EXPECT_EQ(VELMSchedEnumToValue(gVELMSchedStateEnum, "disabled"), 0);
    // Cleared first so that the code seen next comes from the lookup. A value or name absent from
    // the table reports "not found", while a null table or name reports a bad parameter. Names are
    // compared with their case, so "Daily" is not found.
    VLIBCErrSet(0);
    EXPECT_EQ(VELMSchedEnumToName(gVELMSchedTypeEnum, 5), nullptr);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_NOT_FOUND);
    EXPECT_EQ(VELMSchedEnumToValue(gVELMSchedTypeEnum, "Daily"), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_NOT_FOUND);
    EXPECT_EQ(VELMSchedEnumToName(nullptr, 1), nullptr);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
    EXPECT_EQ(VELMSchedEnumToValue(gVELMSchedTypeEnum, nullptr), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
}

TEST_F(SchedConvert, FlagsAndNames)
{
    const char *const names[] = {"Sun", "Mon", "Tue", "Wed"};
    // Position i of the flags stands for names[i]: "0101" has positions 1 and 3 set, giving Mon
    // and Wed.
    EXPECT_STREQ(VELMSchedFlagsToNames("0101", names, 4), "Mon,Wed");
    EXPECT_STREQ(VELMSchedFlagsToNames("0000", names, 4), "");
    // The x counts as set just like the 1.
    EXPECT_STREQ(VELMSchedFlagsToNames("x1", names, 2), "Sun,Mon");
    // Flags shorter than the list of names are refused instead of being read as unset.
    EXPECT_EQ(VELMSchedFlagsToNames("01", names, 4), nullptr);
    EXPECT_EQ(VELMSchedFlagsToNames(nullptr, names, 4), nullptr);
    // Unlike the enum lookup, this one ignores case. Empty items and unknown names are skipped, so
    // "sun,,fri" sets only the first flag.
    EXPECT_STREQ(VELMSchedNamesToFlags("mon,WED", names, 4), "0101");
    EXPECT_STREQ(VELMSchedNamesToFlags("", names, 4), "0000");
    EXPECT_STREQ(VELMSchedNamesToFlags("sun,,fri", names, 4), "1000");
    EXPECT_EQ(VELMSchedNamesToFlags("mon", names, 0), nullptr);
    EXPECT_EQ(VELMSchedNamesToFlags(nullptr, names, 4), nullptr);
    /* The two results live in buffers of their own. */
    const char *a = VELMSchedFlagsToNames("1000", names, 4);
    // Both results are fetched before either is compared; with one common buffer this call would
    // overwrite the text that a points to.
    const char *b = VELMSchedNamesToFlags("tue", names, 4);
    EXPECT_STREQ(a, "Sun");
    EXPECT_STREQ(b, "0010");
}

// The list belongs to the fixture and is freed in TearDown, before the base class cleans up. Ids()
// makes the order after a sort easy to compare.
class SchedSort : public SchedTest {
protected:
    void TearDown() override
    {
        VELMSchedTaskListFree(&list);
        SchedTest::TearDown();
    }
    /* Builds the list in the given order. */
    void Make(const std::vector<std::pair<int, std::string>> &tasks)
    {
        // tail is the address of the link to fill next, first the head and then each task's next,
        // so the first task needs no special case. Zeroed tasks end the chain by themselves. The
        // head is overwritten, so a list already there must be freed first.
        PVELM_SCHED_TASK *tail = &list;
        for (const auto &t : tasks) {
            *tail = velmtest::ZeroTask().release();
            (*tail)->id = t.first;
            snprintf((*tail)->szName, sizeof((*tail)->szName), "%s", t.second.c_str());
            tail = &(*tail)->next;
        }
    }
    std::vector<int> Ids() const
    {
        std::vector<int> ids;
        for (PVELM_SCHED_TASK p = list; p; p = p->next)
            ids.push_back(p->id);
        return ids;
    }
    PVELM_SCHED_TASK list = nullptr;
};

TEST_F(SchedSort, ByNumberTextAndOrder)
{
    Make({{5, "b"}, {2, "a"}, {9, "c"}});
    ASSERT_EQ(VELMSchedTaskListSort(&list, "id", VELM_SCHED_SORT_ASC), 0);
    EXPECT_EQ(Ids(), (std::vector<int>{2, 5, 9}));
    // Order 0 sorts descending.
    ASSERT_EQ(VELMSchedTaskListSort(&list, "id", 0), 0);
    EXPECT_EQ(Ids(), (std::vector<int>{9, 5, 2}));
    VELMSchedTaskListFree(&list);
    // Freeing also clears the caller's pointer, so Make() can start again and TearDown does not
    // free the tasks twice.
    EXPECT_EQ(list, nullptr);

    Make({{1, "Task 9"}, {2, "Task 10"}, {3, "Task 1"}});
    // Names are compared as text and not by the number in them: "Task 1", "Task 10", "Task 9",
    // hence 3, 2, 1.
    ASSERT_EQ(VELMSchedTaskListSort(&list, "name", VELM_SCHED_SORT_ASC), 0);
    EXPECT_EQ(Ids(), (std::vector<int>{3, 2, 1}));
}

TEST_F(SchedSort, EqualKeysKeepTheirOrderAscendingAndTurnDescending)
{
    Make({{1, "x"}, {2, "a"}, {3, "x"}, {4, "a"}});
    ASSERT_EQ(VELMSchedTaskListSort(&list, "name", VELM_SCHED_SORT_ASC), 0);
    // Both "a" tasks keep their order 2, 4 and both "x" tasks theirs, 1, 3.
    EXPECT_EQ(Ids(), (std::vector<int>{2, 4, 1, 3}));
    VELMSchedTaskListFree(&list);
    Make({{1, "x"}, {2, "a"}, {3, "x"}, {4, "a"}});
    ASSERT_EQ(VELMSchedTaskListSort(&list, "name", 7), 0);
    // The exact reverse of the ascending result, so equal keys swap places too. Order 7 acts like
    // 0 here.
    EXPECT_EQ(Ids(), (std::vector<int>{3, 1, 4, 2}));
}

TEST_F(SchedSort, UnknownKeysAndBadArguments)
{
    Make({{5, "b"}, {2, "a"}});
    VLIBCErrSet(0);
    EXPECT_EQ(VELMSchedTaskListSort(&list, "Name", 1), -1);
    // An unknown key fails without setting an error code, unlike the bad arguments below; a caller
    // cannot learn the reason from the code. Keys are compared with their case, so "Name" is not
    // "name".
    EXPECT_EQ(VLIBCErrGet(), 0);
    EXPECT_EQ(Ids(), (std::vector<int>{5, 2}));
    // Rows count from 0, so the number of rows is itself the first index out of range.
    EXPECT_EQ(VELMSchedTaskListSortEx(&list, velm::kSchedParmRows, 1), -1);
    EXPECT_EQ(VELMSchedTaskListSortEx(&list, -1, 1), -1);
    EXPECT_EQ(Ids(), (std::vector<int>{5, 2}));
    EXPECT_EQ(VELMSchedTaskListSort(nullptr, "id", 1), -1);
    EXPECT_EQ(VELMSchedTaskListSort(&list, nullptr, 1), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
    PVELM_SCHED_TASK empty = nullptr;
    // An empty list is fine when sorting by key name, but the call by row index refuses it as a
    // bad parameter.
    EXPECT_EQ(VELMSchedTaskListSort(&empty, "id", 1), 0);
    EXPECT_EQ(VELMSchedTaskListSortEx(&empty, 0, 1), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
    /* Sorting by a number row of unsigned values. */
    list->owner = 4000000000u;
    list->next->owner = 3;
    // As a signed 32-bit number 4000000000 would be -294967296 and come first; compared as
    // unsigned it comes after 3, giving 2, 5.
    ASSERT_EQ(VELMSchedTaskListSort(&list, "owner", 1), 0);
    EXPECT_EQ(Ids(), (std::vector<int>{2, 5}));
}

}  // namespace
