// RAID action planning for hybrid spaces: the actions decided from a partition plan over
// array records, their order, the member-count limits of each level, and adding planned
// members to an array of a simulated space.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "../raid/raid_fixture.hpp"
#include "case_name.hpp"
#include "space_block_image.hpp"
#include "space_test_records.hpp"
#include "velm/space_ops.h"

using velmtest::LogCapture;

namespace {

using spacetest::AppendArrays;

// A member list shorter than raidDisks describes an array with missing members. The degraded cases
// below are built that way, and so is the inconsistent healthy one.
RAID_INFO *Raid(const char *path, RAID_LEVEL_BIT level, int status, int raidDisks,
                std::vector<spacetest::Member> members)
{
    return spacetest::ArrayRecord(path, level, status, raidDisks, members);
}

// The default device type is the one whose arrays get planned in this file. The refusal test
// passes other types through the last argument. Callers hold on to the space alone and release it
// with VELMSpaceInfoListFree.
SPACE_INFO *Hybrid(int redundancy, std::vector<RAID_INFO *> arrays, int devType = SPACE_DEV_VG_PART5)
{
    SPACE_INFO *s = VELMSpaceInfoAlloc();
    strcpy(s->szPath, "/dev/vg1/lv");
    strcpy(s->szPoolPath, "/dev/vg1/lv");
    s->spaceType = SPACE_TYPE_VOLUME;
    s->devType = devType;
    s->raidRedundancy = redundancy;
    AppendArrays(s, arrays);
    return s;
}

// A plan built by hand: one element per tier with its disks.
struct Plan {
    SPACE_PARTITION *head = nullptr;
    // Each pair is a partition number and the disks that carry that partition. The size is 1000
    // times the number, so tier 5 gives 5000 and tier 6 gives 6000, and the size in an action
    // shows which tier it came from.
    Plan(std::vector<std::pair<int, std::vector<const char *>>> tiers)
    {
        // The tail points at the link to fill next, first head and then each pNext. The tiers
        // therefore keep the order given, and the first one needs no special case.
        SPACE_PARTITION **tail = &head;
        for (auto &t : tiers) {
            // The zeroed memory leaves pNext null, which ends the list after the last tier.
            SPACE_PARTITION *p = (SPACE_PARTITION *)calloc(1, sizeof(SPACE_PARTITION));
            p->partNo = t.first;
            p->ullSize = 1000 * (uint64_t)t.first;
            p->pDisks = VLIBCSzListAlloc(128);
            for (const char *d : t.second)
                VLIBCSzListPush(&p->pDisks, d);
            *tail = p;
            tail = &p->pNext;
        }
    }
    ~Plan()
    {
        while (head) {
            // The link is read before its element is freed, and the disk list goes first because
            // only the element points to it.
            SPACE_PARTITION *next = head->pNext;
            VLIBCSzListFree(head->pDisks);
            free(head);
            head = next;
        }
    }
};

// "code path level [devices] size" per action, in list order.
std::vector<std::string> Text(const SPACE_RAID_ACTION *list)
{
    // The level is printed as its enum number: in the cases below, RAID 1 arrays show 2, RAID 5
    // arrays 4 and RAID 6 arrays 8. A null list gives an empty vector, which is how a plan without
    // actions is expected.
    std::vector<std::string> out;
    for (const SPACE_RAID_ACTION *a = list; a; a = a->pNext) {
        std::string line = std::to_string(a->action) + " " + a->szRaidPath + " " + std::to_string(a->level) + " [";
        for (int i = 0; i < a->pDevices->nItem; ++i)
            line += std::string(i ? " " : "") + VLIBCSzListGet(a->pDevices, i);
        out.push_back(line + "] " + std::to_string(a->ullSize));
    }
    return out;
}

// The arrays come from a function so that each run builds its own records when the test starts,
// not when the suite is registered. The actions are compared only when the result is 0, and a null
// log means that no message is checked.
struct DecideCase {
    const char *name;
    std::vector<RAID_INFO *> (*arrays)();
    std::vector<std::pair<int, std::vector<const char *>>> plan;
    int result;
    std::vector<std::string> actions;
    const char *log;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// DecideCase. Without it a failing case would be printed as raw bytes instead of by its name.
void PrintTo(const DecideCase &c, std::ostream *os)
{
    *os << c.name;
}

class Decide : public raidtest::RaidTest, public ::testing::WithParamInterface<DecideCase> {};

TEST_P(Decide, ActionsOfThePlan)
{
    const DecideCase &c = GetParam();
    SPACE_INFO *space = Hybrid(1, c.arrays());
    Plan plan(c.plan);
    // The value 1 is neither null nor a real list, so it tells an output that was never written
    // from one set to null. A success without actions must replace it with null, and a failure
    // must leave it as it is.
    SPACE_RAID_ACTION *out = (SPACE_RAID_ACTION *)0x1;
    LogCapture log;
    ASSERT_EQ(VELMSpaceRaidActionDecide(SPACE_TASK_EXPAND, space, plan.head, &out), c.result) << log.All();
    // The list is read and freed only after success; after a failure the pointer still holds the
    // marker, which must not be followed or freed.
    if (c.result == 0) {
        EXPECT_EQ(Text(out), c.actions);
        VELMSpaceRaidActionFree(out);
    } else {
        EXPECT_EQ(out, (SPACE_RAID_ACTION *)0x1);
    }
    if (c.log) {
        EXPECT_TRUE(log.Contains(c.log)) << log.All();
    }
    VELMSpaceInfoListFree(space);
}

// At namespace scope these can be used by the lambdas below without a capture. The lambdas must
// stay free of captures, since only then do they convert to the plain function pointer in
// DecideCase.
const int N = RAID_STATUS_NORMAL, D = RAID_STATUS_DEGRADED, C = RAID_STATUS_CRASHED;

// The device in an action is the planned disk with the tier number appended. In "8 /dev/md2 2
// [/dev/sdb5] 5000", action 8 goes to /dev/md2 at level 2, sdb in tier 5 becomes /dev/sdb5, and
// the size is 5 times 1000.
INSTANTIATE_TEST_SUITE_P(
    Hybrid, Decide,
    ::testing::Values(
        DecideCase{"basic with one new disk",
                   [] { return std::vector<RAID_INFO *>{Raid("/dev/md2", RAID_LEVEL_1, N, 1, {{"/dev/sda5", 1}})}; },
                   {{5, {"/dev/sdb"}}},
                   0,
                   {"7 /dev/md2 2 [/dev/sdb5] 5000"},
                   nullptr},
        DecideCase{"basic with two new disks",
                   [] { return std::vector<RAID_INFO *>{Raid("/dev/md2", RAID_LEVEL_1, N, 1, {{"/dev/sda5", 1}})}; },
                   {{5, {"/dev/sdb", "/dev/sdc"}}},
                   0,
                   {"8 /dev/md2 2 [/dev/sdb5] 5000", "5 /dev/md2 2 [/dev/sdc5] 5000"},
                   nullptr},
        DecideCase{"two member RAID 1 with one new disk",
                   [] {
                       // The plan names only sdc, yet the first action carries /dev/sdb5, which is
                       // already a member. The result is the same pair of actions as for a
                       // one-member array that gets both sdb and sdc.
                       return std::vector<RAID_INFO *>{
                           Raid("/dev/md2", RAID_LEVEL_1, N, 2, {{"/dev/sda5", 1}, {"/dev/sdb5", 1}})};
                   },
                   {{5, {"/dev/sdc"}}},
                   0,
                   {"8 /dev/md2 2 [/dev/sdb5] 5000", "5 /dev/md2 2 [/dev/sdc5] 5000"},
                   nullptr},
        DecideCase{"degraded RAID 5 with two new disks",
                   [] {
                       // Three designed disks with two members leave one place open. The first new
                       // disk, sdc5, goes to action 4 for that place, and the remaining sdd5 goes
                       // to a separate action 5.
                       return std::vector<RAID_INFO *>{
                           Raid("/dev/md2", RAID_LEVEL_5, D, 3, {{"/dev/sda5", 1}, {"/dev/sdb5", 1}})};
                   },
                   {{5, {"/dev/sdc", "/dev/sdd"}}},
                   0,
                   {"4 /dev/md2 4 [/dev/sdc5] 5000", "5 /dev/md2 4 [/dev/sdd5] 5000"},
                   nullptr},
        DecideCase{"degraded RAID 1 with one new disk",
                   [] { return std::vector<RAID_INFO *>{Raid("/dev/md2", RAID_LEVEL_1, D, 2, {{"/dev/sda5", 1}})}; },
                   {{5, {"/dev/sdc"}}},
                   0,
                   {"4 /dev/md2 2 [/dev/sdc5] 5000"},
                   nullptr},
        DecideCase{"degraded RAID 1 with two new disks",
                   [] { return std::vector<RAID_INFO *>{Raid("/dev/md2", RAID_LEVEL_1, D, 2, {{"/dev/sda5", 1}})}; },
                   {{5, {"/dev/sdc", "/dev/sdd"}}},
                   0,
                   {"8 /dev/md2 2 [/dev/sdc5] 5000", "5 /dev/md2 2 [/dev/sdd5] 5000"},
                   nullptr},
        DecideCase{"RAID 6 grows",
                   [] {
                       // No place is open here, so both new disks share a single action 5 instead
                       // of getting one each.
                       return std::vector<RAID_INFO *>{Raid("/dev/md3", RAID_LEVEL_6, N, 4,
                                                            {{"/dev/sda6", 1}, {"/dev/sdb6", 1}, {"/dev/sdc6", 1},
                                                             {"/dev/sdd6", 1}})};
                   },
                   {{6, {"/dev/sde", "/dev/sdf"}}},
                   0,
                   {"5 /dev/md3 8 [/dev/sde6 /dev/sdf6] 6000"},
                   nullptr},
        DecideCase{"decided A B C are listed A C B",
                   [] {
                       // The arrays are decided as md2, md3, md4. Each further action goes in
                       // right after the head, so md3 first follows md2, then md4 slips between
                       // them, giving md2, md4, md3. Plans of one or two actions do not show this.
                       return std::vector<RAID_INFO *>{
                           Raid("/dev/md2", RAID_LEVEL_1, N, 1, {{"/dev/sda5", 1}}),
                           Raid("/dev/md3", RAID_LEVEL_5, N, 3, {{"/dev/sda6", 1}, {"/dev/sdb6", 1}, {"/dev/sdc6", 1}}),
                           Raid("/dev/md4", RAID_LEVEL_5, N, 3, {{"/dev/sda7", 1}, {"/dev/sdb7", 1}, {"/dev/sdc7", 1}})};
                   },
                   {{5, {"/dev/sdd"}}, {6, {"/dev/sdd"}}, {7, {"/dev/sdd"}}},
                   0,
                   {"7 /dev/md2 2 [/dev/sdd5] 5000", "5 /dev/md4 4 [/dev/sdd7] 7000", "5 /dev/md3 4 [/dev/sdd6] 6000"},
                   nullptr},
        DecideCase{"a new tier with too few disks gets nothing",
                   [] { return std::vector<RAID_INFO *>{Raid("/dev/md2", RAID_LEVEL_1, N, 1, {{"/dev/sda5", 1}})}; },
                   {{6, {"/dev/sdb"}}},
                   0,
                   {},
                   nullptr},
        DecideCase{"crashed array",
                   [] {
                       // The first array alone could be planned, as the first case shows. The
                       // crashed second one fails the whole call, and no partial list is handed
                       // out.
                       return std::vector<RAID_INFO *>{
                           Raid("/dev/md2", RAID_LEVEL_1, N, 1, {{"/dev/sda5", 1}}),
                           Raid("/dev/md3", RAID_LEVEL_5, C, 3, {{"/dev/sda6", 1}})};
                   },
                   {{5, {"/dev/sdb"}}, {6, {"/dev/sdb"}}},
                   -1,
                   {},
                   "RAID should not be crashed"},
        DecideCase{"RAID 0 in a hybrid space",
                   [] { return std::vector<RAID_INFO *>{Raid("/dev/md2", RAID_LEVEL_0, N, 2, {{"/dev/sda5", 1}})}; },
                   {{5, {"/dev/sdb"}}},
                   -1,
                   {},
                   "MXR RAID should not contains RAID other than RAID 1/5/6"},
        DecideCase{"RAID 1 of three disks",
                   [] {
                       // The array is healthy and complete, but its designed count of 3 is
                       // refused. This rule belongs to the planning and is tighter than
                       // SpaceRaidDiskLimitGet, which allows RAID 1 up to 4 disks.
                       return std::vector<RAID_INFO *>{Raid("/dev/md2", RAID_LEVEL_1, N, 3,
                                                            {{"/dev/sda5", 1}, {"/dev/sdb5", 1}, {"/dev/sdc5", 1}})};
                   },
                   {{5, {"/dev/sdd"}}},
                   -1,
                   {},
                   "illegal designed disk count: 3 "},
        DecideCase{"healthy two-disk RAID 1 showing one member",
                   [] { return std::vector<RAID_INFO *>{Raid("/dev/md2", RAID_LEVEL_1, N, 2, {{"/dev/sda5", 1}})}; },
                   {{5, {"/dev/sdc"}}},
                   -1,
                   {},
                   "illegal designed disk count: 2 , only 1 disk has been seen"}),
    [](const ::testing::TestParamInfo<DecideCase> &info) { return velmtest::CaseName(info.param.name); });

class DecideRefusals : public raidtest::RaidTest {};

// The later steps share one space and change its raidRedundancy on the way from 1 to 3 to 2, so
// their order matters.
TEST_F(DecideRefusals, DeviceTypesTasksAndArguments)
{
    Plan plan({{5, {"/dev/sdb"}}});
    const struct {
        int devType;
        const char *log;
    } cases[] = {{SPACE_DEV_MD, "Not support customize and Multiple RAID yet"},
                 {SPACE_DEV_VG_PART3, "Not support customize and Multiple RAID yet"},
                 {SPACE_DEV_DISK, "Single Disk Space can not decide RAID action"},
                 {SPACE_DEV_MD_ABOVE100, "Not support old EBox RAID yet"},
                 {SPACE_DEV_MD_MIXED, "Not support old EBox RAID yet"}};
    // Every type here gets a space that could otherwise be planned, so the refusal comes from the
    // device type alone. The output has to stay null.
    for (const auto &c : cases) {
        SPACE_INFO *s = Hybrid(1, {Raid("/dev/md2", RAID_LEVEL_1, N, 1, {{"/dev/sda5", 1}})}, c.devType);
        SPACE_RAID_ACTION *out = nullptr;
        LogCapture log;
        EXPECT_EQ(VELMSpaceRaidActionDecide(SPACE_TASK_EXPAND, s, plan.head, &out), -1) << c.devType;
        EXPECT_TRUE(log.Contains(c.log)) << c.devType;
        EXPECT_EQ(out, nullptr);
        VELMSpaceInfoListFree(s);
    }
    // Device type 0 is not an error: the call returns 0 but leaves the output unwritten, unlike a
    // plan without actions, which sets it to null. A caller therefore has to initialise its
    // pointer before the call.
    SPACE_INFO *other = Hybrid(1, {}, 0);
    SPACE_RAID_ACTION *untouched = (SPACE_RAID_ACTION *)0x1;
    EXPECT_EQ(VELMSpaceRaidActionDecide(SPACE_TASK_EXPAND, other, plan.head, &untouched), 0);
    EXPECT_EQ(untouched, (SPACE_RAID_ACTION *)0x1);
    VELMSpaceInfoListFree(other);

    SPACE_INFO *s = Hybrid(1, {Raid("/dev/md2", RAID_LEVEL_1, N, 1, {{"/dev/sda5", 1}})});
    SPACE_RAID_ACTION *out = nullptr;
    LogCapture log;
    EXPECT_EQ(VELMSpaceRaidActionDecide(SPACE_TASK_NO_DISK, s, plan.head, &out), -1);
    EXPECT_TRUE(log.Contains("Not support task for sysdef RAID: 6"));
    EXPECT_EQ(VELMSpaceRaidActionDecide(SPACE_TASK_EXPAND, nullptr, plan.head, &out), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
    EXPECT_EQ(VELMSpaceRaidActionDecide(SPACE_TASK_EXPAND, s, nullptr, &out), -1);
    EXPECT_EQ(VELMSpaceRaidActionDecide(SPACE_TASK_EXPAND, s, plan.head, nullptr), -1);
    // A partition path that does not fit is refused, never cut.
    std::string longDisk = "/dev/" + std::string(130, 'x');
    // The disk path has 5 + 130 = 135 characters, and the tier number makes it 136. Tier 5 matches
    // the existing array, so the path has to be built before anything can be decided.
    Plan tooLong({{5, {longDisk.c_str()}}});
    log.Clear();
    EXPECT_EQ(VELMSpaceRaidActionDecide(SPACE_TASK_EXPAND, s, tooLong.head, &out), -1);
    EXPECT_EQ(out, nullptr);
    // Another redundancy than 1 or 2 cannot size a new tier.
    s->raidRedundancy = 3;
    // The space has no array on partition 6, so this tier would need a new one. Only then is the
    // minimum disk count derived from the redundancy.
    Plan tier({{6, {"/dev/sdb", "/dev/sdc"}}});
    // The log is emptied so that both messages can only come from the next call.
    log.Clear();
    EXPECT_EQ(VELMSpaceRaidActionDecide(SPACE_TASK_EXPAND, s, tier.head, &out), -1);
    EXPECT_TRUE(log.Contains("redundant disk count (3) should be 1 or 2"));
    EXPECT_TRUE(log.Contains("Failed to get minimal disk for MXR"));
    // With redundancy 2 three disks are too few for a tier.
    s->raidRedundancy = 2;
    Plan three({{6, {"/dev/sdb", "/dev/sdc", "/dev/sdd"}}});
    // Too few disks is no failure: the call returns 0 and there is no action. It also shows that
    // the repair task is accepted like the expand task.
    EXPECT_EQ(VELMSpaceRaidActionDecide(SPACE_TASK_REPAIR, s, three.head, &out), 0);
    EXPECT_EQ(out, nullptr);
    VELMSpaceInfoListFree(s);
}

TEST(RaidActionList, InsertAllocAndFree)
{
    SPACE_RAID_ACTION *list = nullptr;
    std::vector<SPACE_RAID_ACTION *> made;
    for (const char *path : {"/dev/md2", "/dev/md3", "/dev/md4"}) {
        SPACE_RAID_ACTION *a = VELMSpaceRaidActionAlloc();
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->pDevices->nItem, 0);
        EXPECT_EQ(a->action, 0);
        strcpy(a->szRaidPath, path);
        VELMSpaceRaidActionInsert(&list, a);
        made.push_back(a);
    }
    // The head stays the first action inserted, and each later one goes directly behind it: md2,
    // then md2 md3, then md2 md4 md3.
    EXPECT_EQ(list, made[0]);
    EXPECT_EQ(list->pNext, made[2]);
    EXPECT_EQ(list->pNext->pNext, made[1]);
    EXPECT_EQ(made[1]->pNext, nullptr);
    // A null list pointer is ignored. The action passed here is still the head of the list, so it
    // must come through unchanged for the free that follows.
    VELMSpaceRaidActionInsert(nullptr, made[0]);
    VELMSpaceRaidActionFree(list);
    VELMSpaceRaidActionFree(nullptr);
}

TEST(RaidDiskLimits, PerLevel)
{
    // Only RAID 1 has a positive maximum, and it may have a single member, as the basic arrays
    // above do. The values 0 and 64 stand for no level in this table's list and get a minimum of 0
    // instead of an error.
    const struct {
        int level, min, max;
    } cases[] = {{RAID_LEVEL_0, 2, -1}, {RAID_LEVEL_LINEAR, 2, -1}, {RAID_LEVEL_1, 1, 4}, {RAID_LEVEL_5, 3, -1},
                 {RAID_LEVEL_6, 4, -1}, {RAID_LEVEL_10, 4, -1},     {0, 0, -1},           {64, 0, -1}};
    for (const auto &c : cases) {
        // The fields start at 7, which no case expects, so a limit that was not written would show
        // up.
        SPACE_CANDO_LIMITS l = {7, 7, 7};
        SpaceRaidDiskLimitGet(c.level, &l);
        EXPECT_EQ(l.minDisks, c.min) << c.level;
        EXPECT_EQ(l.maxDisks, c.max) << c.level;
    }
    SpaceRaidDiskLimitGet(RAID_LEVEL_1, nullptr);
}

// The array /dev/md2 has members on sda and sdb, whose disks already carry the space's block,
// while sdc is blank. A block found on sdc afterwards must have been written by the call under
// test.
class RaidAddDisk : public raidtest::RaidTest {
protected:
    void SetUp() override
    {
        raidtest::RaidTest::SetUp();
        // With 40000 bytes each image reaches well past offset 20480, where the block is placed.
        for (const char *disk : {"/dev/sda", "/dev/sdb", "/dev/sdc"})
            sb.Write(disk, std::string(40000, '\0'));
        Healthy(2, 1, {"sda5", "sdb5"});
        for (const char *m : {"sda5", "sdb5"})
            Examine(std::string("/dev/") + m, raidtest::Examine12(std::string("/dev/") + m, "5555:0:0:2", "velm:2",
                                                                  "Active device 0"));
        spacetest::V5 block;
        block.reference = "/volume1";
        // The same UUID is reported for the members by the examine output above, which ties the
        // block to this array.
        block.uuids = {"5555:0:0:2"};
        for (const char *disk : {"/dev/sda", "/dev/sdb"}) {
            std::string img = sb.Read(disk);
            // As many bytes are replaced as are inserted, so the image keeps its length of 40000.
            img.replace(20480, block.Bytes().size(), block.Bytes());
            sb.Write(disk, img);
        }
        space = VELMSpaceInfoAlloc();
        strcpy(space->szPath, "/dev/md2");
        strcpy(space->szPoolPath, "/dev/md2");
        space->spaceType = SPACE_TYPE_VOLUME;
        space->devType = SPACE_DEV_MD;
        RAID_INFO *info = nullptr;
        // One array was found, so the expected result is 1 and not 0.
        ASSERT_EQ(VELMRaidInfoGet("/dev/md2", &info), 1);
        VELMRaidListPush(&space->pRaidList, info);
        expected = block.Bytes();
    }
    void TearDown() override
    {
        // The records are released before the base fixture takes its environment down.
        VELMSpaceInfoListFree(space);
        raidtest::RaidTest::TearDown();
    }
    SPACE_INFO *space = nullptr;
    std::string expected;
};

TEST_F(RaidAddDisk, MembersJoinAndTheNewDiskGetsTheBlock)
{
    auto newDisks = raidtest::SzList({"/dev/sdc"});
    auto devices = raidtest::SzList({"/dev/sdc5"});
    SPACE_TASK_CTX ctx;
    // The fields not set below, pRepairs among them, have to be null, because the call takes disks
    // from both sources.
    memset(&ctx, 0, sizeof(ctx));
    ctx.pSpace = space;
    ctx.pNewDisks = newDisks.get();
    ASSERT_EQ(VELMSpaceRaidAddDisk(&ctx, "/dev/md2", devices.get()), 0);
    EXPECT_EQ(fakes.CallLines(raidtest::kMdadm), std::vector<std::string>{"/dev/md2 -a /dev/sdc5"});
    // The block is looked for on the whole disk /dev/sdc and not on the partition /dev/sdc5 that
    // joined the array.
    EXPECT_EQ(sb.Read("/dev/sdc").substr(20480, expected.size()), expected);

    // A repair context brings the disks of its items.
    sb.Write("/dev/sdc", std::string(40000, '\0'));
    SPACE_REPAIR_TARGET target = {0, "/dev/md2"};
    SPACE_REPAIR_ITEM item = {newDisks.get(), &target, nullptr};
    // With pNewDisks cleared and the image blanked again, the disk can only come from the repair
    // item, and the block only from the second call.
    ctx.pNewDisks = nullptr;
    ctx.pRepairs = &item;
    ASSERT_EQ(VELMSpaceRaidAddDisk(&ctx, "/dev/md2", devices.get()), 0);
    EXPECT_EQ(sb.Read("/dev/sdc").substr(20480, expected.size()), expected);
}

TEST_F(RaidAddDisk, FailuresAreReported)
{
    auto newDisks = raidtest::SzList({"/dev/sdc"});
    auto devices = raidtest::SzList({"/dev/sdc5", "/dev/sdd5"});
    SPACE_TASK_CTX ctx;
    memset(&ctx, 0, sizeof(ctx));
    ctx.pSpace = space;
    ctx.pNewDisks = newDisks.get();
    // Only the command for sdd5 is made to fail, so sdc5 is added first and the message has to
    // name the second device.
    fakes.Prepend(raidtest::kMdadm, {"/dev/md2 -a /dev/sdd5", "", 1, ""});
    LogCapture log;
    EXPECT_EQ(VELMSpaceRaidAddDisk(&ctx, "/dev/md2", devices.get()), -1);
    EXPECT_TRUE(log.Contains("Failed to add /dev/sdd5 into /dev/md2")) << log.All();

    // The members went in but the blocks could not be rewritten: -1.
    auto one = raidtest::SzList({"/dev/sdc5"});
    // The list is kept aside and put back below, so that the space owns its arrays again when
    // TearDown frees it.
    RAID_LIST *arrays = space->pRaidList;
    space->pRaidList = nullptr;  // no array: the space has no disks
    log.Clear();
    EXPECT_EQ(VELMSpaceRaidAddDisk(&ctx, "/dev/md2", one.get()), -1);
    EXPECT_TRUE(log.Contains("Failed to update velm-block of /dev/md2")) << log.All();
    space->pRaidList = arrays;
    EXPECT_EQ(VELMSpaceRaidAddDisk(nullptr, "/dev/md2", one.get()), -1);
    EXPECT_EQ(VELMSpaceRaidAddDisk(&ctx, nullptr, one.get()), -1);
    EXPECT_EQ(VELMSpaceRaidAddDisk(&ctx, "/dev/md2", nullptr), -1);
}

}  // namespace
