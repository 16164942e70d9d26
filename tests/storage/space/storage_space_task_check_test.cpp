// The space task checks: the per-array rules as a table over array records, the per-space
// rules by device type, the disk checks over disk images of the sandbox, the minimal size
// of a member, and the composite expansion and repair checks.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include "../raid/raid_fixture.hpp"
#include "../tool_failures.hpp"
#include "case_name.hpp"
#include "sfdisk_fake.hpp"
#include "space_test_records.hpp"
#include "velm/space_ops.h"
#include "velm/space_prep.h"

using velmtest::LogCapture;

namespace {

// Two kinds of input drive these tests: hand-built records of arrays and spaces, and sparse disk
// images with simulated arrays, a space map and a fake sfdisk. The parameterised tables turn a row
// into records, call the rule and compare its answer and limits with the row. The fixtures build
// on one another: DiskChecks makes the images, and HybridSizes and CanDoTask add a space record
// whose state a test changes step by step. Order counts there, since a later check runs on
// whatever an earlier one left in the record or the request.
constexpr uint64_t kComp = 1000000;

// The table rows fill this by position, so a new field belongs at the end with a default. A spare
// can be described in two independent ways: as a member with status SP, which a task 9 row uses,
// or as the count in spares, which a task 11 row uses. Make copies both without reconciling them.
struct ArrayDesc {
    RAID_LEVEL_BIT level;
    int status;
    int raidDisks;
    std::vector<int> members;  // member statuses
    int rebuild = RAID_REBUILD_IDLE;
    int spares = 0;
};

// Members are named sda, sdb and so on with the partition number appended: three members with part
// 5 give /dev/sda5, /dev/sdb5 and /dev/sdc5. raidDisks is set apart from the number of members,
// which is how a row describes a missing disk.
RAID_INFO *Make(const ArrayDesc &a, int md = 2, int part = 5)
{
    char path[32];
    snprintf(path, sizeof(path), "/dev/md%d", md);
    std::vector<std::string> names;
    for (size_t i = 0; i < a.members.size(); ++i)
        names.push_back("/dev/sd" + std::string(1, (char)('a' + i)) + std::to_string(part));
    // The names are complete before the first c_str() is taken. Filling both vectors in one loop
    // would let a growing names move its strings and leave earlier members with dangling pointers.
    std::vector<spacetest::Member> members;
    for (size_t i = 0; i < a.members.size(); ++i)
        members.push_back({names[i].c_str(), a.members[i]});
    RAID_INFO *r = spacetest::ArrayRecord(path, a.level, a.status, a.raidDisks, members);
    r->spareDisks = a.spares;
    r->rebuild.state = a.rebuild;
    r->ullComponentSize = kComp;
    return r;
}

const int N = RAID_STATUS_NORMAL, D = RAID_STATUS_DEGRADED;
const int S = RAID_DISK_IN_SYNC, F = RAID_DISK_FAULTY, SP = RAID_DISK_SPARE;

struct RaidCase {
    const char *name;
    int task;
    ArrayDesc array;
    int can;
    SPACE_CANDO_LIMITS limits;  // {-7, -7, 7}: left untouched
};

// googletest finds this by argument lookup and prints the row's name on a failure; without it the
// struct would be dumped as raw bytes.
void PrintTo(const RaidCase &c, std::ostream *os)
{
    *os << c.name;
}

class RaidRule : public ::testing::TestWithParam<RaidCase> {};

TEST_P(RaidRule, CanAndLimits)
{
    const RaidCase &c = GetParam();
    RAID_INFO *r = Make(c.array);
    // These start values appear in no computed limit, so a refusal that returns early can be told
    // from one that writes zeros.
    SPACE_CANDO_LIMITS l = {-7, -7, 7};
    EXPECT_EQ(VELMSpaceIsRaidCanDo(c.task, r, &l), c.can);
    EXPECT_EQ(l.maxDisks, c.limits.maxDisks);
    EXPECT_EQ(l.minDisks, c.limits.minDisks);
    EXPECT_EQ(l.ullMinDiskSize, c.limits.ullMinDiskSize);
    // The limits are optional: the answer has to stay the same when the caller passes none.
    EXPECT_EQ(VELMSpaceIsRaidCanDo(c.task, r, nullptr), c.can);
    VELMRaidInfoFree(r);
}

const SPACE_CANDO_LIMITS kUntouched = {-7, -7, 7};

// Two kinds of refusal show up. A resync, a member in trouble, a degraded array asked for
// something else or an unknown task leaves the limits untouched; an array past those checks whose
// level or disk count does not fit gets {0, 0, kComp}. The numbers follow from the disks: repair
// allows up to raidDisks minus the members in sync, so 4 - 2 = 2 with a faulty one, and RAID 1 to
// RAID 5 needs at least 3 minus the present disks, so 1, 2 and 0 for two, one and three.
INSTANTIATE_TEST_SUITE_P(
    Table, RaidRule,
    ::testing::Values(
        RaidCase{"repair RAID 5 of 4 with 3 in sync", 4, {RAID_LEVEL_5, D, 4, {S, S, S}}, 1, {1, 1, kComp}},
        RaidCase{"repair RAID 5 of 4 with 2 in sync and a faulty", 4, {RAID_LEVEL_5, D, 4, {S, S, F}}, 1, {2, 1, kComp}},
        RaidCase{"repair of a healthy array", 4, {RAID_LEVEL_1, N, 2, {S, S}}, 0, {0, 0, kComp}},
        RaidCase{"repair when nothing is missing", 4, {RAID_LEVEL_5, D, 3, {S, S, S}}, 0, {0, 0, kComp}},
        RaidCase{"resyncing RAID 5 refuses", 5, {RAID_LEVEL_5, N, 3, {S, S, S}, RAID_REBUILD_RUNNING}, 0, kUntouched},
        RaidCase{"pending resync refuses repair", 4, {RAID_LEVEL_5, D, 4, {S, S, S}, RAID_REBUILD_PENDING}, 0,
                 kUntouched},
        RaidCase{"member in error refuses", 5, {RAID_LEVEL_5, N, 3, {S, S, RAID_DISK_ERROR}}, 0, kUntouched},
        RaidCase{"member rebuilding refuses", 21, {RAID_LEVEL_5, N, 3, {S, S, RAID_DISK_SPARE_SLOT}}, 0, kUntouched},
        RaidCase{"degraded refuses other tasks", 8, {RAID_LEVEL_1, D, 2, {S}}, 0, kUntouched},
        RaidCase{"expand RAID 5", 5, {RAID_LEVEL_5, N, 3, {S, S, S}}, 1, {9999, 1, kComp}},
        RaidCase{"expand linear", 5, {RAID_LEVEL_LINEAR, N, 2, {S, S}}, 1, {9999, 1, kComp}},
        RaidCase{"expand RAID 1", 5, {RAID_LEVEL_1, N, 2, {S, S}}, 0, {0, 0, kComp}},
        RaidCase{"no-disk task on RAID 1", 6, {RAID_LEVEL_1, N, 2, {S, S}}, 1, {0, 0, kComp}},
        RaidCase{"no-disk task on RAID 10", 6, {RAID_LEVEL_10, N, 4, {S, S, S, S}}, 0, {0, 0, kComp}},
        RaidCase{"basic to RAID 1", 7, {RAID_LEVEL_1, N, 1, {S}}, 1, {3, 1, kComp}},
        RaidCase{"basic to RAID 1 of a two-disk array", 7, {RAID_LEVEL_1, N, 2, {S, S}}, 0, {0, 0, kComp}},
        RaidCase{"RAID 1 of two to RAID 5", 8, {RAID_LEVEL_1, N, 2, {S, S}}, 1, {9999, 1, kComp}},
        RaidCase{"RAID 1 of one to RAID 5", 8, {RAID_LEVEL_1, N, 1, {S}}, 1, {9999, 2, kComp}},
        RaidCase{"RAID 1 of three to RAID 5", 8, {RAID_LEVEL_1, N, 3, {S, S, S}}, 1, {9999, 0, kComp}},
        RaidCase{"RAID 5 one disk", 9, {RAID_LEVEL_5, N, 3, {S, S, S}}, 1, {9999, 1, kComp}},
        RaidCase{"RAID 5 one disk with a spare member", 9, {RAID_LEVEL_5, N, 3, {S, S, S, SP}}, 1, {9999, 0, kComp}},
        RaidCase{"add to RAID 1 of two", 10, {RAID_LEVEL_1, N, 2, {S, S}}, 1, {2, 1, kComp}},
        RaidCase{"add to RAID 1 of four", 10, {RAID_LEVEL_1, N, 4, {S, S, S, S}}, 0, {0, 0, kComp}},
        RaidCase{"fill RAID 1 of two", 11, {RAID_LEVEL_1, N, 2, {S, S}}, 1, {9999, 2, kComp}},
        RaidCase{"fill RAID 5 without spare", 11, {RAID_LEVEL_5, N, 3, {S, S, S}}, 1, {1, 1, kComp}},
        RaidCase{"fill RAID 5 with a spare", 11, {RAID_LEVEL_5, N, 3, {S, S, S}, RAID_REBUILD_IDLE, 1}, 0,
                 {0, 0, kComp}},
        RaidCase{"parity task on RAID 6", 21, {RAID_LEVEL_6, N, 4, {S, S, S, S}}, 1, {0, 0, kComp}},
        RaidCase{"parity task on RAID 1", 21, {RAID_LEVEL_1, N, 2, {S, S}}, 0, {0, 0, kComp}},
        RaidCase{"unknown task 3", 3, {RAID_LEVEL_5, N, 3, {S, S, S}}, 0, kUntouched},
        RaidCase{"unknown task 12", 12, {RAID_LEVEL_5, N, 3, {S, S, S}}, 0, kUntouched}),
    [](const ::testing::TestParamInfo<RaidCase> &info) { return velmtest::CaseName(info.param.name); });

TEST(RaidRuleArguments, NullArrayAndUnknownTaskLog)
{
    LogCapture log;
    EXPECT_EQ(VELMSpaceIsRaidCanDo(4, nullptr, nullptr), 0);
    RAID_INFO *r = Make({RAID_LEVEL_5, N, 3, {S, S, S}});
    // Cleared so that the message checked below can only come from the second call. Task 22 lies
    // just past 21, the highest task the table accepts.
    log.Clear();
    EXPECT_EQ(VELMSpaceIsRaidCanDo(22, r, nullptr), 0);
    EXPECT_TRUE(log.Contains("Bad parameters: task: 22"));
    VELMRaidInfoFree(r);
}

// A space of records only, its arrays in the order given.
SPACE_INFO *Space(int devType, int flags, std::vector<RAID_INFO *> arrays)
{
    // The arrays must belong to this space alone: the tests free the space and not the arrays they
    // passed in. A test that needs another type, such as the SSD cache, sets spaceType afterwards.
    SPACE_INFO *s = VELMSpaceInfoAlloc();
    strcpy(s->szPath, "/dev/vg1");
    s->devType = devType;
    s->spaceType = SPACE_TYPE_VOLUME;
    s->status.flags = flags;
    spacetest::AppendArrays(s, arrays);
    return s;
}

struct SpaceCase {
    const char *name;
    int devType, flags, task;
    std::vector<ArrayDesc> arrays;
    int can;
    SPACE_CANDO_LIMITS limits;
};

void PrintTo(const SpaceCase &c, std::ostream *os)
{
    *os << c.name;
}

class SpaceRule : public ::testing::TestWithParam<SpaceCase> {};

TEST_P(SpaceRule, CanAndLimits)
{
    const SpaceCase &c = GetParam();
    std::vector<RAID_INFO *> arrays;
    // Arrays are numbered from md2 on, so that two arrays of one row do not share a path.
    int md = 2;
    for (const ArrayDesc &a : c.arrays)
        arrays.push_back(Make(a, md++));
    SPACE_INFO *s = Space(c.devType, c.flags, arrays);
    SPACE_CANDO_LIMITS l = {-7, -7, 7};
    EXPECT_EQ(VELMSpaceCanDo(c.task, s, &l), c.can);
    // The minimal size is not compared, so the third number in the limits of these rows has no
    // effect.
    EXPECT_EQ(l.maxDisks, c.limits.maxDisks);
    EXPECT_EQ(l.minDisks, c.limits.minDisks);
    VELMSpaceInfoListFree(s);
}

const ArrayDesc kR5 = {RAID_LEVEL_5, N, 3, {S, S, S}};
const ArrayDesc kR1 = {RAID_LEVEL_1, N, 2, {S, S}};
// The gap to repair is raidDisks minus the members in sync: 4 - 3 = 1 here and 5 - 3 = 2 for the
// RAID 6 below.
const ArrayDesc kR5Missing1 = {RAID_LEVEL_5, D, 4, {S, S, S}};
const ArrayDesc kR6Missing2 = {RAID_LEVEL_6, D, 5, {S, S, S}};

// How arrays combine depends on the device type. Over the same two degraded arrays, with gaps of 1
// and 2, the hybrid (1) allows the larger gap, 2, while the mixed space (5) allows their sum, 3;
// both ask for at least one disk. An array space (2) needs just one array that can do the task,
// and for repair it compares its flags as a whole: 2 passes, 3 is refused although it contains
// that bit. A hybrid accepts tasks 3 and 21 without writing limits.
INSTANTIATE_TEST_SUITE_P(
    Table, SpaceRule,
    ::testing::Values(
        SpaceCase{"hybrid takes task 3", 1, 0, 3, {kR5}, 1, kUntouched},
        SpaceCase{"healthy hybrid expands", 1, 0, 5, {kR5}, 1, {9999, 1, 0}},
        SpaceCase{"hybrid with a bad group refuses", 1, 4, 3, {kR5}, 0, kUntouched},
        SpaceCase{"hybrid being built refuses", 1, 8, 5, {kR5}, 0, kUntouched},
        SpaceCase{"hybrid without arrays refuses", 1, 0, 5, {}, 0, kUntouched},
        SpaceCase{"degraded hybrid repairs the largest gap", 1, 2, 4, {kR5Missing1, kR6Missing2}, 1, {2, 1, 0}},
        SpaceCase{"healthy hybrid has nothing to repair", 1, 0, 4, {kR5}, 0, kUntouched},
        SpaceCase{"degraded hybrid does not expand", 1, 2, 5, {kR5Missing1}, 0, kUntouched},
        SpaceCase{"hybrid parity task keeps the limits", 1, 0, 21, {kR1, kR5}, 1, kUntouched},
        SpaceCase{"hybrid other task", 1, 0, 7, {kR5}, 0, kUntouched},
        SpaceCase{"array space takes the limits of the array that can", 2, 0, 8, {kR5, kR1}, 1, {9999, 1, 0}},
        SpaceCase{"array space repair needs flags exactly 2", 2, 2, 4, {kR5Missing1}, 1, {1, 1, 0}},
        SpaceCase{"array space repair with more flags", 2, 3, 4, {kR5Missing1}, 0, kUntouched},
        SpaceCase{"array space with flags refuses other tasks", 2, 2, 5, {kR5}, 0, kUntouched},
        SpaceCase{"arrays above 100 as array spaces", 4, 0, 5, {kR5}, 1, {9999, 1, 0}},
        SpaceCase{"several arrays on partition 3 take task 6 on any flags", 6, 2, 6, {kR1}, 1, {0, 0, 0}},
        SpaceCase{"several arrays on partition 3 refuse task 8", 6, 0, 8, {kR1}, 0, kUntouched},
        SpaceCase{"mixed space sums what is missing", 5, 2, 4, {kR5Missing1, kR6Missing2}, 1, {3, 1, 0}},
        SpaceCase{"mixed space expands", 5, 0, 5, {kR1, kR5}, 1, {9999, 1, 0}},
        SpaceCase{"mixed space no-disk task", 5, 0, 6, {kR1}, 1, {9999, 9999, 0}},
        SpaceCase{"mixed space other task", 5, 0, 8, {kR1}, 0, kUntouched},
        SpaceCase{"single disk space", 3, 0, 5, {}, 0, kUntouched}),
    [](const ::testing::TestParamInfo<SpaceCase> &info) { return velmtest::CaseName(info.param.name); });

// A null space is an error, -1, and not the refusal 0 that VELMSpaceIsRaidCanDo gives for a null
// array, so a caller has to tell three results apart.
TEST(SpaceRuleArguments, NullSpace)
{
    LogCapture log;
    EXPECT_EQ(VELMSpaceCanDo(5, nullptr, nullptr), -1);
    EXPECT_TRUE(log.Contains("Bad parameters for task: 5"));
}

// Disks as sparse images of the sandbox, with sizes in GiB.
class DiskChecks : public raidtest::RaidTest {
protected:
    void Disk(const char *path, uint64_t gib) const
    {
        // The write creates an empty file, since truncate only resizes one that exists; the file
        // then grows to gib << 30 bytes without taking that room on the host. A failed ASSERT
        // leaves this helper only, not the calling test.
        sb.Write(path, "");
        ASSERT_EQ(truncate(sb.Path(path).c_str(), (off_t)(gib << 30)), 0);
    }
    // The smallest size is given in GiB but kept in bytes: 3 becomes 3221225472.
    static SPACE_CANDO_LIMITS Limits(int max, int min, uint64_t minGiB) { return {max, min, minGiB << 30}; }
};

TEST_F(DiskChecks, CountWithinTheLimits)
{
    Disk("/dev/sdb", 2);
    Disk("/dev/sdc", 4);
    Disk("/dev/sdd", 4);
    auto three = raidtest::SzList({"/dev/sdb", "/dev/sdc", "/dev/sdd"});
    // A maximum or minimum of -1 sets no bound. Disks below the minimal size drop out before the
    // count is compared: with 3 GiB asked for, the 2 GiB sdb falls away, so the fourth row counts
    // 2 against a minimum of 3 and fails, while the fifth fits a maximum of 2 that the third row,
    // counting 3, exceeds.
    const struct {
        SPACE_CANDO_LIMITS limits;
        int result;
        const char *log;
    } cases[] = {
        {Limits(-1, 2, 0), 0, nullptr},
        {Limits(9999, 1, 0), 0, nullptr},
        {Limits(2, 1, 0), -1, "Disks count is too much for building : diskCount=3, maximal: 2"},
        {Limits(-1, 3, 3), -1, "Disks is not enough for building : diskCount=2, minimal: 3"},
        {Limits(2, 2, 3), 0, nullptr},
        {Limits(-1, -1, 0), 0, nullptr},
    };
    for (const auto &c : cases) {
        LogCapture log;
        EXPECT_EQ(VELMSpaceDiskCheckLimit(three.get(), &c.limits), c.result) << c.limits.maxDisks << c.limits.minDisks;
        if (c.log) {
            EXPECT_TRUE(log.Contains(c.log)) << log.All();
        }
    }
    auto missing = raidtest::SzList({"/dev/sdb", "/dev/sdx"});
    SPACE_CANDO_LIMITS two = Limits(-1, 2, 0);
    LogCapture log;
    // Counting only sdb would fail too, as 1 is below the minimum of 2, so the log line is what
    // shows that the unreadable sdx was noticed.
    EXPECT_EQ(VELMSpaceDiskCheckLimit(missing.get(), &two), -1);
    EXPECT_TRUE(log.Contains("Failed to get disk information '/dev/sdx'"));
    SPACE_CANDO_LIMITS none = Limits(-1, 0, 0);
    // A null list passes a minimum of 0, but null limits are an error.
    EXPECT_EQ(VELMSpaceDiskCheckLimit(nullptr, &none), 0);
    EXPECT_EQ(VELMSpaceDiskCheckLimit(three.get(), nullptr), -1);
}

// The map names the array and its volume but no disk. A check that finds sdb in use through it
// therefore has to get the members from the simulated md2.
const char kMapOfMd2[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<spaces>\n<space path=\"/dev/md2\" reference=\"/volume1\" >\n"
    "<device>\n<raid path=\"/dev/md2\" uuid=\"22:22\" level=\"raid1\" version=\"1.2\">\n</raid>\n</device>\n"
    "<reference>\n<volume path=\"/volume1\" dev_path=\"/dev/md2\">\n</volume>\n</reference>\n</space>\n</spaces>\n";

TEST_F(DiskChecks, DisksUsedBySpaces)
{
    Healthy(2, 1, {"sda3", "sdb3"});
    sb.Write("/tmp/space/space_mapping.xml", kMapOfMd2);
    EXPECT_EQ(VELMSpaceDiskIsInUse(raidtest::SzList({"/dev/sdc", "/dev/sdd"}).get()), 0);
    // One used disk among free ones is enough for 1.
    EXPECT_EQ(VELMSpaceDiskIsInUse(raidtest::SzList({"/dev/sdc", "/dev/sdb"}).get()), 1);
    EXPECT_EQ(VELMSpaceDiskIsInUse(nullptr), 0);
    // A map cut off in mid-tag has to give -1 even for a free disk; a 0 would offer the disk while
    // its use is unknown.
    sb.Write("/tmp/space/space_mapping.xml", "<spaces><space");
    LogCapture log;
    EXPECT_EQ(VELMSpaceDiskIsInUse(raidtest::SzList({"/dev/sdc"}).get()), -1);
    EXPECT_TRUE(log.Contains("Failed to enum spaces'"));
}

// A hybrid space of md2 on partition 5 and md3 on partition 6 of sda and sdb, with the
// partition tables the fake sfdisk lists.
class HybridSizes : public DiskChecks {
protected:
    void SetUp() override
    {
        DiskChecks::SetUp();
        velmtest::InstallSfdiskFake(sb);
        for (const char *d : {"sda", "sdb"}) {
            Disk((std::string("/dev/") + d).c_str(), 8);
            // The numbers are start, end and size in sectors: partition 6 starts at 11566528 and
            // is 4194304 long, so its last sector is 15760831 and it ends at about 7.5 GiB, within
            // the 8 GiB image.
            sb.Write(std::string("/.fake/sfdisk/") + d,
                     std::string("/dev/") + d + "5 9453280 11550431 2097152 fd x\n/dev/" + d +
                         "6 11566528 15760831 4194304 fd x\n");
        }
        space = Space(SPACE_DEV_VG_PART5, 0,
                      {Make({RAID_LEVEL_1, N, 2, {S, S}}, 2, 5), Make({RAID_LEVEL_1, N, 2, {S, S}}, 3, 6)});
    }
    void TearDown() override
    {
        VELMSpaceInfoListFree(space);
        DiskChecks::TearDown();
    }
    SPACE_INFO *space = nullptr;
};

TEST_F(HybridSizes, MinimalSizeIsTheEndOfTheHighestPartition)
{
    SPACE_MINIMAL_SIZE_REQ req = {space, nullptr, nullptr};
    uint64_t bytes = 1;
    // The size counts from the start of the disk and not from the start of the partition: 15760832
    // sectors of 512 bytes are 8069545984 bytes.
    ASSERT_EQ(VELMSpaceMinimalDiskSizeGet(&req, &bytes), 0);
    EXPECT_EQ(bytes, (11566528ull + 4194304ull) * 512);

    // Degraded: md3 lost sdb6 (faulty), so sdb must again hold partition 6.
    space->status.flags = SPACE_STATUS_DEGRADED;
    // The list keeps the order in which SetUp passed the arrays, so the second node is md3.
    RAID_INFO *md3 = space->pRaidList->pNext->pInfo;
    md3->status = RAID_STATUS_DEGRADED;
    md3->pDisks->pNext->status = RAID_DISK_FAULTY;
    ASSERT_EQ(VELMSpaceMinimalDiskSizeGet(&req, &bytes), 0);
    EXPECT_EQ(bytes, (11566528ull + 4194304ull) * 512);

    // A table that cannot be read fails, never gives 0 bytes.
    sb.Write("/.fake/sfdisk/sda", "");
    LogCapture log;
    EXPECT_EQ(VELMSpaceMinimalDiskSizeGet(&req, &bytes), -1);
    EXPECT_TRUE(log.Contains("Failed to get partition info of [/dev/sda66]")) << log.All();
}

// Sizes and rows come from sfdisk's listing of the members' partitions: a listing that
// failed any way, or whose numbers are out of range, gives neither.
TEST_F(HybridSizes, AListingThatFailedGivesNoSizeAndNoRows)
{
    velmtest::FakePrograms fakes(sb);
    SPACE_LAYOUT_PARTITION *whole = nullptr;
    // The working tool comes first: both partitions come back as rows, with sizes in sectors.
    // Without this the failures below could pass for an unrelated reason. The rows are one block
    // that the caller frees.
    ASSERT_EQ(VELMSpaceDiskDataPartitionLayoutGet(space, &whole), 2);
    EXPECT_EQ(whole[1].ullSize, 4194304u);
    free(whole);
    const std::string sda5 = "/dev/sda5 9453280 11550431 2097152 fd x\n";
    // Each way is a name for the trace and a closure that breaks the listing. The closures run
    // after the loops that made them have ended, so how and line are captured by value; a
    // reference would dangle.
    std::vector<std::pair<std::string, std::function<void()>>> ways;
    for (storagetest::ToolFailure how : storagetest::kToolFailures)
        ways.emplace_back(storagetest::ToolFailureName(how),
                          [&, how] { storagetest::BreakTool(sb, fakes, "/sbin/sfdisk", how, "/dev/sda6 11566528"); });
    // Partition 6 is missing, then has a size, then a start of 2^60 sectors. Times 512 that is
    // 2^69, more than 64 bits hold: wrapped, the size would come out as 0 bytes, and the end in
    // the last case as a plausible 2 GiB.
    for (const char *line : {"", "/dev/sda6 11566528 x 1152921504606846976 fd x\n",
                             "/dev/sda6 1152921504606846976 x 4194304 fd x\n"})
        ways.emplace_back(std::string("lists ") + line, [&, line] { sb.Write("/.fake/sfdisk/sda", sda5 + line); });
    for (const auto &[name, breakIt] : ways) {
        SCOPED_TRACE(name);
        breakIt();
        SPACE_MINIMAL_SIZE_REQ req = {space, nullptr, nullptr};
        uint64_t bytes = 1;
        EXPECT_EQ(VELMSpaceMinimalDiskSizeGet(&req, &bytes), -1);
        // This has to stay null when the call fails; the free below then does nothing.
        SPACE_LAYOUT_PARTITION *rows = nullptr;
        EXPECT_EQ(VELMSpaceDiskDataPartitionLayoutGet(space, &rows), -1);
        EXPECT_EQ(rows, nullptr);
        free(rows);
        // Puts the working sfdisk back for the next round. The tool failures run before the bad
        // listings, because the loop does not write the full listing of sda back.
        velmtest::InstallSfdiskFake(sb);
    }
}

TEST_F(HybridSizes, ANewDiskAsLargeAsAMemberIsEnough)
{
    Disk("/dev/sdc", 8);  // as large as the members: passes
    Disk("/dev/sdd", 4);  // 4 GiB: below the end of partition 6 (about 7.5 GiB)
    Healthy(2, 1, {"sda5", "sdb5"});
    auto same = raidtest::SzList({"/dev/sdc"});
    auto small = raidtest::SzList({"/dev/sdd"});
    EXPECT_EQ(VELMSpaceDiskIsSizeEnoughForAction(SPACE_TASK_EXPAND, space, same.get()), 0);
    // There are three answers: 0 for large enough, 1 for too small and -1 for an error. Reading
    // the result as a plain yes or no would turn them round.
    EXPECT_EQ(VELMSpaceDiskIsSizeEnoughForAction(SPACE_TASK_EXPAND, space, small.get()), 1);
    EXPECT_EQ(VELMSpaceDiskIsSizeEnoughForAction(SPACE_TASK_REPAIR, space, small.get()), 1);
    auto missing = raidtest::SzList({"/dev/sdx"});
    LogCapture log;
    // A disk whose size cannot be read is an error, not a disk that is too small.
    EXPECT_EQ(VELMSpaceDiskIsSizeEnoughForAction(SPACE_TASK_REPAIR, space, missing.get()), -1);
    EXPECT_TRUE(log.Contains("Failed to get disk size: [/dev/sdx]"));
    EXPECT_EQ(VELMSpaceDiskIsSizeEnoughForAction(SPACE_TASK_EXPAND, nullptr, same.get()), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
    EXPECT_EQ(VELMSpaceDiskIsSizeEnoughForAction(SPACE_TASK_EXPAND, space, nullptr), -1);
}

TEST(MinimalSize, OtherSpaces)
{
    // Starts above 0, so the 0 expected below must have been written by the call.
    uint64_t bytes = 7;
    SPACE_INFO *disk = Space(SPACE_DEV_DISK, 0, {});
    SPACE_MINIMAL_SIZE_REQ req = {disk, nullptr, nullptr};
    ASSERT_EQ(VELMSpaceMinimalDiskSizeGet(&req, &bytes), 0);
    EXPECT_EQ(bytes, 0u);

    SPACE_INFO *cache = Space(SPACE_DEV_MD, 0, {Make({RAID_LEVEL_1, N, 2, {S, S}}, 5)});
    cache->spaceType = SPACE_TYPE_SSD_CACHE;
    req.pSpace = cache;
    ASSERT_EQ(VELMSpaceMinimalDiskSizeGet(&req, &bytes), 0);
    // A cache gets no system area added, unlike a volume space of the same device type.
    EXPECT_EQ(bytes, kComp + VELMRaidReservedSizeGet() + 256);
    SPACE_INFO *emptyCache = Space(SPACE_DEV_MD, 0, {});
    emptyCache->spaceType = SPACE_TYPE_SSD_CACHE;
    req.pSpace = emptyCache;
    // Without an array there is no component size to start from, so an empty cache fails instead
    // of giving 0.
    EXPECT_EQ(VELMSpaceMinimalDiskSizeGet(&req, &bytes), -1);

    // Arrays above 99 carry no system area: the smallest of component size and reserve.
    RAID_INFO *big = Make({RAID_LEVEL_1, N, 2, {S, S}}, 101);
    big->ullComponentSize = 3 * kComp;
    SPACE_INFO *high = Space(SPACE_DEV_MD_ABOVE100, 0, {big, Make({RAID_LEVEL_1, N, 2, {S, S}}, 102)});
    req.pSpace = high;
    ASSERT_EQ(VELMSpaceMinimalDiskSizeGet(&req, &bytes), 0);
    EXPECT_EQ(bytes, kComp + 65536);
    // Naming an array takes its own size in place of the smallest: 3000000 + 65536 = 3065536,
    // against 1000000 + 65536 = 1065536 for the whole space.
    req.szRaidPath = "/dev/md101";
    ASSERT_EQ(VELMSpaceMinimalDiskSizeGet(&req, &bytes), 0);
    EXPECT_EQ(bytes, 3 * kComp + 65536);

    SPACE_INFO *other = Space(9, 0, {});
    // The whole request is set anew, since the path of md101 is still in it. For device type 9 the
    // call succeeds with 0.
    req = {other, nullptr, nullptr};
    ASSERT_EQ(VELMSpaceMinimalDiskSizeGet(&req, &bytes), 0);
    EXPECT_EQ(bytes, 0u);
    EXPECT_EQ(VELMSpaceMinimalDiskSizeGet(nullptr, &bytes), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
    for (SPACE_INFO *s : {disk, cache, emptyCache, high, other})
        VELMSpaceInfoListFree(s);
}

// The composite checks over a live array space: md2 (RAID 5 of sda3, sdb3, sdc3) degraded.
class CanDoTask : public DiskChecks {
protected:
    void SetUp() override
    {
        DiskChecks::SetUp();
        for (const char *d : {"/dev/sda", "/dev/sdb", "/dev/sdc", "/dev/sdd"})
            Disk(d, 4);
        // md2 and the map stand for another space, whose disks sda and sdb count as in use. The
        // space under test is a record only: md7 of three disks with two in sync, so one is
        // missing.
        Healthy(2, 1, {"sda3", "sdb3"});
        sb.Write("/tmp/space/space_mapping.xml", kMapOfMd2);
        space = Space(SPACE_DEV_VG_PART3, SPACE_STATUS_DEGRADED, {Make({RAID_LEVEL_5, D, 3, {S, S}}, 7, 3)});
        // 1 GiB per member, which the 4 GiB disks can hold.
        space->pRaidList->pInfo->ullComponentSize = 1ull << 30;
        // Zeroed so that the request pointers a test does not set stay null.
        memset(&ctx, 0, sizeof(ctx));
        ctx.pSpace = space;
    }
    void TearDown() override
    {
        VELMSpaceInfoListFree(space);
        DiskChecks::TearDown();
    }
    SPACE_INFO *space = nullptr;
    SPACE_TASK_CTX ctx;
};

TEST_F(CanDoTask, RepairItems)
{
    auto free1 = raidtest::SzList({"/dev/sdd"});
    SPACE_REPAIR_TARGET md7 = {0, "/dev/md7"};
    SPACE_REPAIR_ITEM item = {free1.get(), &md7, nullptr};
    ctx.pRepairs = &item;
    // One free disk for the one missing member passes. In the cases below the function answers 0
    // for refusals and bad input alike; the reason has to be read from the error code or the log.
    EXPECT_EQ(VELMSpaceCanDoTask(SPACE_TASK_REPAIR, &ctx), 1);

    // The disk of another space's array.
    auto used = raidtest::SzList({"/dev/sdb"});
    item.pDisks = used.get();
    // Cleared before each call whose error code this test reads, so that a code left by an earlier
    // call cannot satisfy the check.
    VLIBCErrSet(0);
    EXPECT_EQ(VELMSpaceCanDoTask(SPACE_TASK_REPAIR, &ctx), 0);
    EXPECT_EQ(VLIBCErrGet(), VELM_ERR_DISK_IN_USE);

    // Two disks where one is missing.
    auto two = raidtest::SzList({"/dev/sdc", "/dev/sdd"});
    // Neither sdc nor sdd is in md2, so the count decides: md7 has 3 - 2 = 1 place to fill.
    item.pDisks = two.get();
    LogCapture log;
    EXPECT_EQ(VELMSpaceCanDoTask(SPACE_TASK_REPAIR, &ctx), 0);
    EXPECT_TRUE(log.Contains("disk size or count is not enough."));

    // A target that is not an array of the space, an item without target, no items.
    SPACE_REPAIR_TARGET other = {0, "/dev/md2"};
    // A free disk again, so that only the target can be the cause. md2 exists in the sandbox, but
    // the list of this space holds md7 alone.
    item.pDisks = free1.get();
    item.pTarget = &other;
    VLIBCErrSet(0);
    EXPECT_EQ(VELMSpaceCanDoTask(SPACE_TASK_REPAIR, &ctx), 0);
    EXPECT_EQ(VLIBCErrGet(), VELM_ERR_TASK_REFUSED);
    item.pTarget = nullptr;
    VLIBCErrSet(0);
    EXPECT_EQ(VELMSpaceCanDoTask(SPACE_TASK_REPAIR, &ctx), 0);
    EXPECT_EQ(VLIBCErrGet(), VELM_ERR_TASK_REFUSED);
    ctx.pRepairs = nullptr;
    VLIBCErrSet(0);
    EXPECT_EQ(VELMSpaceCanDoTask(SPACE_TASK_REPAIR, &ctx), 0);
    EXPECT_EQ(VLIBCErrGet(), VELM_ERR_TASK_REFUSED);
}

TEST_F(CanDoTask, NewArrayItemMeetsTheLimitsOfTheFirstArraysLevel)
{
    // The 1 asks for a new array, where the repair items above use 0 and name an existing one.
    SPACE_REPAIR_TARGET fresh = {1, ""};
    auto two = raidtest::SzList({"/dev/sdc", "/dev/sdd"});
    SPACE_REPAIR_ITEM item = {two.get(), &fresh, nullptr};
    ctx.pRepairs = &item;
    LogCapture log;
    EXPECT_EQ(VELMSpaceCanDoTask(SPACE_TASK_REPAIR, &ctx), 0);  // RAID 5 needs three
    EXPECT_TRUE(log.Contains("disk count does not meet specification."));
    // Only the level changes; the same two disks now pass, as RAID 1 needs no third.
    space->pRaidList->pInfo->level = RAID_LEVEL_1;
    EXPECT_EQ(VELMSpaceCanDoTask(SPACE_TASK_REPAIR, &ctx), 1);
}

TEST_F(CanDoTask, ExpansionOfAHybridSpace)
{
    // The flags of the space and the status of the array both have to turn healthy: a degraded
    // hybrid does not expand, and a degraded array is refused tasks other than repair.
    space->devType = SPACE_DEV_VG_PART5;
    space->status.flags = 0;
    space->pRaidList->pInfo->status = RAID_STATUS_NORMAL;
    velmtest::InstallSfdiskFake(sb);
    sb.Write("/.fake/sfdisk/sda", "/dev/sda3 9453280 11550431 2097152 fd x\n");
    auto fresh = raidtest::SzList({"/dev/sdd"});
    ctx.pNewDisks = fresh.get();
    EXPECT_EQ(VELMSpaceCanDoTask(SPACE_TASK_EXPAND, &ctx), 1);

    // sda belongs to md2, which the map lists. One used disk refuses the whole request, although
    // sdd is free, and the log counts the used ones.
    auto used = raidtest::SzList({"/dev/sdd", "/dev/sda"});
    ctx.pNewDisks = used.get();
    VLIBCErrSet(0);
    LogCapture log;
    EXPECT_EQ(VELMSpaceCanDoTask(SPACE_TASK_EXPAND, &ctx), 0);
    EXPECT_EQ(VLIBCErrGet(), VELM_ERR_DISK_IN_USE);
    EXPECT_TRUE(log.Contains("stop expanding space, because 1 of disk is in used."));

    // The same space has accepted the 4 GiB sdd, so the size of 1 GiB is what refuses this disk.
    Disk("/dev/sde", 1);
    auto small = raidtest::SzList({"/dev/sde"});
    ctx.pNewDisks = small.get();
    log.Clear();
    EXPECT_EQ(VELMSpaceCanDoTask(SPACE_TASK_EXPAND, &ctx), 0);
    EXPECT_TRUE(log.Contains("disk size is not enough."));

    space->status.flags = SPACE_STATUS_VG_BAD;
    // The accepted disk goes back in, so the flag set above is the only cause left for the
    // refusal.
    ctx.pNewDisks = fresh.get();
    VLIBCErrSet(0);
    EXPECT_EQ(VELMSpaceCanDoTask(SPACE_TASK_EXPAND, &ctx), 0);
    EXPECT_EQ(VLIBCErrGet(), VELM_ERR_TASK_REFUSED);

    ctx.pNewDisks = nullptr;
    // No disks and no request at all give 0, not the -1 that VELMSpaceCanDo gives for a null
    // space.
    EXPECT_EQ(VELMSpaceCanDoTask(SPACE_TASK_EXPAND, &ctx), 0);
    EXPECT_EQ(VELMSpaceCanDoTask(SPACE_TASK_EXPAND, nullptr), 0);
}

}  // namespace
