// Growing a hybrid space by the array actions of its partition plan, over the stateful md
// and LVM fakes and the super blocks on disk images: members joining existing arrays and
// their rebuilds first (event 4), then new tiers and grown arrays (event 5), the map rewritten
// and the last rebuilds waited for; the bad-sector remapping of new arrays only while it runs;
// each failure ends the growth where it is. Last, the road of a one-member RAID 1 space over
// its migration to RAID 5, a new tier and the growth, blocks and map checked byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "../spacedel/space_delete_fixture.hpp"
#include "case_name.hpp"
#include "platform/clock.h"
#include "velm/storage_err.h"
#include "velm/space_expand.h"

using Lines = std::vector<std::string>;

namespace {

struct Seen {
    int event;
    Lines items;
    bool spaceGiven;
};

std::vector<Seen> g_seen;
std::function<void(int)> g_onEvent;

void Record(SPACE_PROGRESS *p)
{
    Seen s{p->event, preptest::Items(p->pItems), p->pSpace != nullptr};
    g_seen.push_back(s);
    if (g_onEvent)
        g_onEvent(p->event);
}

struct ArrayLayout {
    std::string path;
    RAID_LEVEL_BIT level;
    Lines members;
};

class ExpandActions : public deltest::SpaceDelete {
protected:
    void SetUp() override
    {
        SpaceDelete::SetUp();
        g_seen.clear();
        g_onEvent = nullptr;
        fakes.Install("/sbin/lvextend");
    }
    void TearDown() override
    {
        g_seen.clear();
        g_onEvent = nullptr;
        VELMSpacePartitionListFree(plan);
        VELMSpaceInfoListFree(space);
        SpaceDelete::TearDown();
    }
    /* Volume space vg1 ("/volume1") over the arrays, its blocks written and the map dumped;
     * the record read back as the enumeration gives it. */
    void Hybrid(const std::vector<ArrayLayout> &arrays)
    {
        Lines paths, disks;
        std::string pvs;
        for (const ArrayLayout &a : arrays) {
            Array(a.path, a.level, a.members);
            ASSERT_EQ(VELMLvmPVCreate(a.path.c_str()), 0);
            paths.push_back(a.path);
            pvs += " " + P(a.path);
            for (const std::string &m : a.members) {
                std::string disk = m.substr(5, 3);
                if (std::find(disks.begin(), disks.end(), disk) == disks.end())
                    disks.push_back(disk);
            }
        }
        ASSERT_EQ(Tool("/sbin/vgcreate", "vg1" + pvs), 0);
        ASSERT_EQ(Tool("/sbin/lvcreate", "-L 104857600b -n lv vg1"), 0);
        Block(SPACE_TYPE_VOLUME, paths, disks, "/dev/vg1", "/volume1");
        ASSERT_EQ(VELMSpaceMapFileDump(), 1);
        ASSERT_EQ(VELMSpaceInfoGet("/dev/vg1/lv", &space), 1) << sb.Read(SPACE_MAP_FILE);
        ASSERT_EQ(space->devType, SPACE_DEV_VG_PART5);
        for (const char *tool : {raidtest::kMdadm, "/sbin/pvcreate", "/sbin/vgextend", "/sbin/lvextend"})
            fakes.ClearCalls(tool);
        sb.Write("/.fake/_sbin_mdadm/array_state", "clean\n");
        ctx.pSpace = space;
        ctx.fnProgress = Record;
    }
    /* One plan element: the tier's partition number and the disks that get it. */
    void Tier(int partNo, const Lines &disks)
    {
        SPACE_PARTITION *p = VELMSpacePartitionListAlloc();
        ASSERT_NE(p, nullptr);
        p->partNo = partNo;
        p->ullSize = 2097152;
        for (const std::string &d : disks)
            VLIBCSzListPush(&p->pDisks, d.c_str());
        VELMSpacePartitionListPush(&plan, p);
    }
    /* The new disks of the context. */
    void NewDisks(const Lines &disks)
    {
        newDisks = raidtest::SzList(disks);
        ctx.pNewDisks = newDisks.get();
    }
    int Expand() { return VELMSpaceExpandByRaidAction(&ctx, plan); }
    /* Appends settings to a simulated array (later lines win). */
    void Set(int md, const std::string &lines) const
    {
        const std::string path = "/simmd/md" + std::to_string(md);
        sb.Write(path, sb.Read(path) + lines);
    }
    std::string Remap(int md) const { return sb.Read("/sys/block/md" + std::to_string(md) + "/md/auto_remap"); }
    Lines Events() const
    {
        Lines out;
        for (const Seen &s : g_seen) {
            std::string line = std::to_string(s.event);
            for (const std::string &i : s.items)
                line += " " + i;
            out.push_back(line);
        }
        return out;
    }
    /* The first two words of each call. */
    static Lines Heads(const Lines &calls)
    {
        Lines out;
        for (const std::string &c : calls)
            out.push_back(c.substr(0, c.find(' ', c.find(' ') + 1)));
        return out;
    }
    /* The map file stands for the one written before the call. */
    void OldMap() const { sb.Write(SPACE_MAP_FILE, "old map\n"); }
    /* The arrays the map file names, in its order. */
    Lines MapArrays() const
    {
        Lines out;
        const std::string map = sb.Read(SPACE_MAP_FILE);
        const std::string tag = "<raid path=\"";
        for (size_t at = map.find(tag); at != std::string::npos; at = map.find(tag, at + 1))
            out.push_back(map.substr(at + tag.size(), map.find('"', at + tag.size()) - at - tag.size()));
        return out;
    }

    SPACE_INFO *space = nullptr;
    SPACE_PARTITION *plan = nullptr;
    SPACE_TASK_CTX ctx{};
    raidtest::SzListPtr newDisks;
};

// The tiers of a space whose partition 5 array has three members and whose partition 6
// array one, both grown by a fourth disk.
const std::vector<ArrayLayout> kTwoTiers = {{"/dev/md2", RAID_LEVEL_5, {"/dev/sda5", "/dev/sdb5", "/dev/sdc5"}},
                                            {"/dev/md3", RAID_LEVEL_1, {"/dev/sdc6"}}};

TEST_F(ExpandActions, BasicToRaid1RunsFirstAndIsWaitedForBeforeTheGrowth)
{
    Hybrid(kTwoTiers);
    Tier(5, {"/dev/sdd"});
    Tier(6, {"/dev/sdd"});
    NewDisks({"/dev/sdd"});
    OldMap();
    // md3 rebuilds over its next three readings: the first wait polls it until it is done.
    std::string mapAtEvent5;
    g_onEvent = [&](int event) {
        if (event == 4)
            Set(3, "sync=1 10 100\nsync@" + std::to_string(Readings(3) + 3) + "=0 0 0\n");
        if (event == 5)
            mapAtEvent5 = sb.Read(SPACE_MAP_FILE);
    };
    const unsigned long long pausedBefore = PLATPauseTotalMs();
    ASSERT_EQ(Expand(), 0) << log.All();
    EXPECT_EQ(Events(), (Lines{"4 /dev/md3", "5 /dev/md2"}));
    for (const Seen &s : g_seen)
        EXPECT_TRUE(s.spaceGiven);
    Lines changes = MdadmChanges();
    ASSERT_EQ(changes.size(), 4u) << ::testing::PrintToString(changes);
    EXPECT_EQ(Lines(changes.begin(), changes.begin() + 3),
              (Lines{"/dev/md3 -a /dev/sdd6", "--grow /dev/md3 -n 2", "/dev/md2 -a /dev/sdd5"}));
    EXPECT_EQ(changes[3].rfind("--grow /dev/md2 -n 4 --backup-file=" + P("/etc/raid/bkp_reshape/md2_"), 0), 0u)
        << changes[3];
    EXPECT_GE(PLATPauseTotalMs() - pausedBefore, 60000u) << "two polls of 30 s while md3 rebuilt";
    EXPECT_EQ(mapAtEvent5, "old map\n") << "the map is rewritten after the second pass";
    const std::string map = sb.Read(SPACE_MAP_FILE);
    EXPECT_NE(map.find("<raid path=\"/dev/md3\""), std::string::npos) << map;
    // The new disk carries the space's block.
    EXPECT_TRUE(BlockAt("sdd", 1628 + 2 * 64) == BlockAt("sda", 1628 + 2 * 64));
    EXPECT_NE(BlockAt("sdd", 20).find("VELMARIS"), std::string::npos);
}

TEST_F(ExpandActions, ARepairJoinsTheDegradedArrayInTheFirstPass)
{
    Hybrid({{"/dev/md2", RAID_LEVEL_5, {"/dev/sda5", "/dev/sdb5", "/dev/sdc5"}}});
    // sdc5 failed out of md2; sdd replaces it.
    Member(2, "sdc5", "faulty", "none");
    Set(2, "active_disks=2\n");
    fakes.ClearCalls(raidtest::kMdadm);
    VELMSpaceInfoListFree(space);
    space = nullptr;
    ASSERT_EQ(VELMSpaceInfoGet("/dev/vg1/lv", &space), 1);
    ctx.pSpace = space;
    ASSERT_EQ(space->pRaidList->pInfo->status, RAID_STATUS_DEGRADED);
    Tier(5, {"/dev/sdd"});
    NewDisks({"/dev/sdd"});
    ASSERT_EQ(Expand(), 0) << log.All();
    EXPECT_EQ(MdadmChanges(), Lines{"/dev/md2 -a /dev/sdd5"});
    EXPECT_EQ(Events(), (Lines{"4 /dev/md2", "5"}));
}

TEST_F(ExpandActions, ANewTierIsCreatedWithItsRemappingOnWhileTheGrowthRuns)
{
    Hybrid({{"/dev/md2", RAID_LEVEL_1, {"/dev/sda5", "/dev/sdb5"}}});
    Tier(6, {"/dev/sdc", "/dev/sdd"});
    Tier(7, {"/dev/sdc", "/dev/sdd"});
    NewDisks({"/dev/sdc", "/dev/sdd"});
    std::string remapAtEvent5;
    g_onEvent = [&](int event) {
        if (event == 5)
            remapAtEvent5 = Remap(3) + Remap(4);
    };
    ASSERT_EQ(Expand(), 0) << log.All();
    EXPECT_EQ(Events(), (Lines{"4", "5 /dev/md3 /dev/md4"}));
    Lines creates;
    for (const std::string &c : MdadmChanges())
        creates.push_back(c.substr(0, c.find(' ', 3)) + " " + c.substr(c.find("-l")));
    EXPECT_EQ(creates, (Lines{"-C /dev/md3 -l1 -n2 -x0 /dev/sdc6 /dev/sdd6", "-C /dev/md4 -l1 -n2 -x0 /dev/sdc7 /dev/sdd7"}))
        << ::testing::PrintToString(MdadmChanges());
    EXPECT_EQ(remapAtEvent5, "1\n1\n");
    EXPECT_EQ(Remap(3) + Remap(4), "0\n0\n") << "switched off at the end";
    EXPECT_EQ(Calls("/sbin/vgextend"), (Lines{P("/dev/vg1") + " " + P("/dev/md3"), P("/dev/vg1") + " " + P("/dev/md4")}));
    EXPECT_TRUE(log.Contains("open bad sector of RAID: /dev/md3"));
    EXPECT_TRUE(log.Contains("close bad sector of RAID: /dev/md4"));
}

// The array path the plan gave a new tier was taken by the time the tier is made: the array is
// created under the next free one, and the remapping, the event, the map and the last wait
// all name the array made. A failed last wait fails the growth; the map stays rewritten.
TEST_F(ExpandActions, ANewArrayIsNamedByThePathItWasCreatedUnder)
{
    Hybrid({{"/dev/md2", RAID_LEVEL_1, {"/dev/sda5", "/dev/sdb5"}}});
    Tier(6, {"/dev/sdc", "/dev/sdd"});
    NewDisks({"/dev/sdc", "/dev/sdd"});
    OldMap();
    std::string remapAtEvent5;
    g_onEvent = [&](int event) {
        if (event == 4)
            Array("/dev/md3", RAID_LEVEL_1, {"/dev/sdi5"});
        if (event == 5) {
            remapAtEvent5 = Remap(3) + Remap(4);
            Member(4, "sdd6", "faulty", "none");  // md4 ends its rebuild degraded
        }
    };
    EXPECT_EQ(Expand(), -1);
    EXPECT_EQ(Events(), (Lines{"4", "5 /dev/md4"}));
    EXPECT_EQ(remapAtEvent5, "0\n1\n");
    EXPECT_TRUE(log.Contains("RAID '/dev/md4' rebuilding err. Stop waiting")) << log.All();
    EXPECT_NE(sb.Read(SPACE_MAP_FILE).find("<raid path=\"/dev/md4\""), std::string::npos) << sb.Read(SPACE_MAP_FILE);
    EXPECT_EQ(Remap(4), "0\n");
    EXPECT_EQ(VLIBCErrGet(), VELM_ERR_MD_REQUEST);
}

// The last rebuild of a space that survives two lost members may end degraded.
class ExpandWaitMask : public ExpandActions, public ::testing::WithParamInterface<RAID_LEVEL_BIT> {};

TEST_P(ExpandWaitMask, ARebuildEndingDegradedIsAcceptedOnlyWithTwoRedundantDisks)
{
    const RAID_LEVEL_BIT level = GetParam();
    Disk("sde", deltest::kDiskSectors);
    Hybrid({{"/dev/md2", level, {"/dev/sda5", "/dev/sdb5", "/dev/sdc5", "/dev/sdd5"}}});
    Tier(5, {"/dev/sde"});
    NewDisks({"/dev/sde"});
    g_onEvent = [&](int event) {
        if (event == 5)
            Member(2, "sda5", "faulty", "none");
    };
    EXPECT_EQ(Expand(), level == RAID_LEVEL_6 ? 0 : -1) << log.All();
    EXPECT_EQ(log.Contains("RAID '/dev/md2' rebuilding err. Stop waiting"), level == RAID_LEVEL_5);
    EXPECT_EQ(Events(), Lines({"4", "5 /dev/md2"}));
}

INSTANTIATE_TEST_SUITE_P(Levels, ExpandWaitMask, ::testing::Values(RAID_LEVEL_5, RAID_LEVEL_6),
                         [](const ::testing::TestParamInfo<RAID_LEVEL_BIT> &i) {
                             return std::string(i.param == RAID_LEVEL_6 ? "Raid6" : "Raid5");
                         });

TEST_F(ExpandActions, AFailedFirstWaitEndsBeforeTheSecondPass)
{
    Hybrid(kTwoTiers);
    Tier(5, {"/dev/sdd"});
    Tier(6, {"/dev/sdd"});
    NewDisks({"/dev/sdd"});
    OldMap();
    g_onEvent = [&](int event) {
        if (event == 4)
            Member(3, "sdc6", "faulty", "none");
    };
    EXPECT_EQ(Expand(), -1);
    EXPECT_TRUE(log.Contains("RAID '/dev/md3' rebuilding err. Stop waiting")) << log.All();
    EXPECT_EQ(Events(), Lines{"4 /dev/md3"});
    EXPECT_EQ(MdadmChanges(), (Lines{"/dev/md3 -a /dev/sdd6", "--grow /dev/md3 -n 2"}));
    EXPECT_EQ(MapArrays(), (Lines{"/dev/md2", "/dev/md3"})) << "rewritten from what exists";
}

// Each failure names its step, ends the growth there (no later tool, no event after it) and
// undoes nothing; the map is rewritten from the arrays that now exist.
struct FailCase {
    const char *name;
    velmtest::FakeRule rule;  // put before mdadm's rules
    Lines messages;
    Lines changes;            // the first two words of each mdadm call that changed something
    Lines events;
};

void PrintTo(const FailCase &c, std::ostream *os)
{
    *os << c.name;
}

class ExpandActionFails : public ExpandActions, public ::testing::WithParamInterface<FailCase> {};

TEST_P(ExpandActionFails, TheGrowthStopsAtTheFailingStep)
{
    const FailCase &c = GetParam();
    Hybrid({{"/dev/md2", RAID_LEVEL_5, {"/dev/sda5", "/dev/sdb5", "/dev/sdc5"}},
            {"/dev/md3", RAID_LEVEL_1, {"/dev/sdc6"}}});
    Tier(5, {"/dev/sdd"});
    Tier(6, {"/dev/sdd"});
    Tier(7, {"/dev/sdc", "/dev/sdd"});
    NewDisks({"/dev/sdd"});
    OldMap();
    fakes.Prepend(raidtest::kMdadm, c.rule);
    EXPECT_EQ(Expand(), -1);
    for (const std::string &m : c.messages)
        EXPECT_TRUE(log.Contains(m)) << m << "\n" << log.All();
    EXPECT_EQ(Heads(MdadmChanges()), c.changes);
    EXPECT_EQ(Events(), c.events);
    EXPECT_EQ(MapArrays(), (Lines{"/dev/md2", "/dev/md3"}));
}

INSTANTIATE_TEST_SUITE_P(
    Steps, ExpandActionFails,
    ::testing::Values(
        FailCase{"member add of basic to RAID 1",
                 {"/dev/md3 -a *", "", 1},
                 {"Failed to add disk into RAID: /dev/md3", "Failed to migrate Basic to RAID 1: [/dev/md3]"},
                 {"/dev/md3 -a"},
                 {}},
        FailCase{"disk count of basic to RAID 1",
                 {"--grow /dev/md3 *", "", 1},
                 {"Failed to change disk count (1) of RAID [/dev/md3]", "Failed to migrate Basic to RAID 1: [/dev/md3]"},
                 {"/dev/md3 -a", "--grow /dev/md3"},
                 {}},
        FailCase{"creation of the new tier",
                 {"-C /dev/md4 *", "", 1},
                 {"Failed to create RAID on '/dev/md4'. Device count=2", "Failed to create RAID 5 to expand"},
                 {"/dev/md3 -a", "--grow /dev/md3", "/dev/md2 -a", "--grow /dev/md2", "-C /dev/md4"},
                 {"4 /dev/md3"}},
        FailCase{"growth of the array",
                 {"--grow /dev/md2 -n 4 --backup-file=*", "", 1},
                 {"Failed to change disk count (1) of RAID [/dev/md2]", "Failed to expand RAID [/dev/md2] by add disks"},
                 {"/dev/md3 -a", "--grow /dev/md3", "/dev/md2 -a", "--grow /dev/md2"},
                 {"4 /dev/md3"}}),
    [](const ::testing::TestParamInfo<FailCase> &i) { return velmtest::CaseName(i.param.name); });

TEST_F(ExpandActions, ANewArrayNotActiveAfterCreationFailsTheGrowth)
{
    Hybrid({{"/dev/md2", RAID_LEVEL_1, {"/dev/sda5", "/dev/sdb5"}}});
    Tier(6, {"/dev/sdc", "/dev/sdd"});
    NewDisks({"/dev/sdc", "/dev/sdd"});
    sb.Write("/.fake/_sbin_mdadm/array_state", "inactive\n");
    EXPECT_EQ(Expand(), -1);
    EXPECT_TRUE(log.Contains("Failed to create RAID 5 to expand")) << log.All();
    EXPECT_FALSE(sb.Exists("/dev/md3")) << "removed again";
    EXPECT_EQ(Events(), Lines{"4"});
    EXPECT_TRUE(Calls("/sbin/vgextend").empty());
}

// The new tier joined the group and the volume grew over it before a block write failed: the
// growth fails, and the map names the array the group now holds.
TEST_F(ExpandActions, ABlockWriteFailingAfterTheGroupGrewRewritesTheMap)
{
    Hybrid({{"/dev/md2", RAID_LEVEL_1, {"/dev/sda5", "/dev/sdb5"}}});
    Tier(6, {"/dev/sdc", "/dev/sdd"});
    NewDisks({"/dev/sdc", "/dev/sdd"});
    OldMap();
    g_onEvent = [&](int event) {
        if (event == 4)
            unlink(sb.Path("/dev/sdd").c_str());
    };
    EXPECT_EQ(Expand(), -1);
    EXPECT_TRUE(log.Contains("Failed to set velm block")) << log.All();
    EXPECT_EQ(Calls("/sbin/vgextend"), Lines{P("/dev/vg1") + " " + P("/dev/md3")});
    EXPECT_EQ(Calls("/sbin/lvextend").size(), 1u);
    EXPECT_EQ(Events(), Lines{"4"});
    EXPECT_EQ(MapArrays(), (Lines{"/dev/md2", "/dev/md3"})) << sb.Read(SPACE_MAP_FILE);
}

TEST_F(ExpandActions, AFailedMapRewriteFailsAfterTheSecondPass)
{
    Hybrid({{"/dev/md2", RAID_LEVEL_1, {"/dev/sda5", "/dev/sdb5"}}});
    Tier(6, {"/dev/sdc", "/dev/sdd"});
    NewDisks({"/dev/sdc", "/dev/sdd"});
    OldMap();
    sb.Mkdir(std::string(SPACE_MAP_TMP_FILE) + "/busy");
    EXPECT_EQ(Expand(), -1);
    EXPECT_TRUE(log.Contains("Failed to dump map file for space: '/dev/vg1/lv' ")) << log.All();
    EXPECT_FALSE(log.Contains("Success Dump map file"));
    EXPECT_EQ(Events(), (Lines{"4", "5 /dev/md3"}));
    EXPECT_EQ(sb.Read(SPACE_MAP_FILE), "old map\n");
    EXPECT_EQ(Remap(3), "0\n");
}

// A RAID 1 to RAID 5 action whose array cannot be read fails before any migration; the actions
// before it stay done.
TEST_F(ExpandActions, AnUnreadableArrayToMigrateFailsAfterTheActionsBeforeIt)
{
    Hybrid({{"/dev/md2", RAID_LEVEL_1, {"/dev/sda5"}}, {"/dev/md3", RAID_LEVEL_1, {"/dev/sda6"}}});
    Tier(6, {"/dev/sdb"});
    Tier(5, {"/dev/sdb", "/dev/sdc"});
    NewDisks({"/dev/sdb", "/dev/sdc"});
    OldMap();
    // md2 stops while md3 grows.
    fakes.Prepend(raidtest::kMdadm, {"--grow /dev/md3 -n 2", "", 0, "rm -f \"${FAKE_STATE%/.fake/*}/simmd/md2\""});
    EXPECT_EQ(Expand(), -1);
    EXPECT_TRUE(log.Contains("Failed to get RAID info of '/dev/md2'")) << log.All();
    EXPECT_TRUE(log.Contains("Failed to migrate RAID 1 to RAID 5: [/dev/md2] with disk [/dev/sdb5]")) << log.All();
    EXPECT_EQ(MdadmChanges(), (Lines{"/dev/md3 -a /dev/sdb6", "--grow /dev/md3 -n 2"}));
    EXPECT_TRUE(g_seen.empty());
    EXPECT_EQ(MapArrays(), Lines{"/dev/md3"}) << "md2 is gone";
}

TEST_F(ExpandActions, BadArgumentsOrAPlanThatCannotBeDecidedFail)
{
    Hybrid({{"/dev/md2", RAID_LEVEL_1, {"/dev/sda5", "/dev/sdb5"}}});
    Tier(5, {"/dev/sdc"});
    SPACE_TASK_CTX bare{};
    const struct {
        SPACE_TASK_CTX *ctx;
        SPACE_PARTITION *plan;
    } incomplete[] = {{nullptr, plan}, {&bare, plan}, {&ctx, nullptr}};
    for (const auto &c : incomplete) {
        VLIBCErrSet(0);
        EXPECT_EQ(VELMSpaceExpandByRaidAction(c.ctx, c.plan), -1);
        EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
    }
    // A crashed array cannot be planned for.
    space->pRaidList->pInfo->status = RAID_STATUS_CRASHED;
    EXPECT_EQ(Expand(), -1);
    EXPECT_TRUE(log.Contains("Failed to decide partition")) << log.All();
    EXPECT_TRUE(MdadmChanges().empty());
    EXPECT_TRUE(g_seen.empty());
}

}  // namespace

namespace {

// Expansions that turn md2 from RAID 1 into RAID 5 (action 8) over the group fakes.
class ExpandRoad : public ExpandActions {
protected:
    void SetUp() override
    {
        ExpandActions::SetUp();
        fakes.Install("/sbin/vgchange");
        sb.Write("/.fake/_sbin_mdadm/next_uuid/md2", std::string(kNewMd2) + "\n");
        // The kernel turns md2 into RAID 5 once "raid5" is written to its level entry; the
        // simulated array follows when the migration ends.
        g_onEvent = [this](int event) {
            if (event == SPACE_PROGRESS_MIGRATE_END && sb.Read("/sys/block/md2/md/level") == "raid5\n")
                Set(2, "level=5\n");
            mdadmAtEvent.push_back(MdadmChanges().size());
        };
    }
    static constexpr const char *kNewMd2 = "11111111:22222222:33333333:00000002";
    std::vector<size_t> mdadmAtEvent;
};

// The whole road of a hybrid space that grows by two larger disks: vg1 over md2, a RAID 1 of
// one member on sda5; sdb and sdc bring partition 5 and a new tier 6. md2 becomes RAID 5 over
// sda5 and sdb5 (action 8), tier 6 gets md3 over sdb6 and sdc6 (action 1), md2 grows by sdc5
// (action 5).
TEST_F(ExpandRoad, RaidOneOfOneMemberGrowsByTwoLargerDisks)
{
    for (const char *d : {"sdb", "sdc"})
        Disk(d, 2 * deltest::kDiskSectors);
    Hybrid({{"/dev/md2", RAID_LEVEL_1, {"/dev/sda5"}}});
    ASSERT_EQ(space->raidRedundancy, 1);
    Tier(5, {"/dev/sdb", "/dev/sdc"});
    Tier(6, {"/dev/sdb", "/dev/sdc"});
    NewDisks({"/dev/sdb", "/dev/sdc"});
    ASSERT_EQ(Expand(), 0) << log.All();

    EXPECT_EQ(Events(), (Lines{"8", "10 /volume1", "5 /dev/md2", "11 /volume1", "9", "4 /dev/md2",
                               "5 /dev/md3 /dev/md2"}));
    Lines md = MdadmChanges();
    ASSERT_EQ(md.size(), 5u) << ::testing::PrintToString(md);
    EXPECT_EQ(Lines(md.begin(), md.begin() + 4),
              (Lines{"-S /dev/md2", "-C /dev/md2 -e 1.2 -amd -R -l1 -n2 -x0 -z 1048576 /dev/sda5 /dev/sdb5",
                     "-C /dev/md3 -e 1.2 -amd -R -l1 -n2 -x0 /dev/sdb6 /dev/sdc6", "/dev/md2 -a /dev/sdc5"}));
    EXPECT_EQ(md[4].rfind("--grow /dev/md2 -n 3 --backup-file=" + P("/etc/raid/bkp_reshape/md2_"), 0), 0u) << md[4];
    // md2 changed before event 4 (the migration), md3 and md2's growth after it.
    EXPECT_EQ(mdadmAtEvent, (std::vector<size_t>{0, 0, 0, 2, 2, 2, 5}));
    EXPECT_EQ(Calls("/sbin/vgchange"), (Lines{"-an " + P("/dev/vg1"), "-ay " + P("/dev/vg1")}));
    EXPECT_EQ(Calls("/sbin/vgextend"), Lines{P("/dev/vg1") + " " + P("/dev/md3")});
    EXPECT_EQ(Calls("/sbin/lvextend"), Lines{"--alloc inherit " + P("/dev/vg1/lv") + " -l100%VG"});
    EXPECT_EQ(sb.Read("/sys/block/md3/md/auto_remap"), "0\n");

    // One block on every disk, byte for byte: both arrays by their UUIDs now.
    spacetest::V5 want;
    want.reference = "/volume1";
    want.hasLVM = 1;
    want.vgPath = "/dev/vg1";
    want.vgUUID = "VG-vg1";
    want.designedPVs = 2;
    want.uuids = {kNewMd2, "00000000:00000000:00000000:00000003"};
    const std::string image = want.Bytes() + std::string(64, '\0');
    for (const char *d : {"sda", "sdb", "sdc"})
        EXPECT_TRUE(BlockAt(d, image.size()) == image) << d;

    // The map afterwards: md2 as RAID 5 under its new UUID, md3 in the group.
    EXPECT_EQ(sb.Read(SPACE_MAP_FILE),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<spaces>\n"
              "\t<space path=\"/dev/vg1/lv\" reference=\"/volume1\" >\n"
              "\t\t<device>\n"
              "\t\t\t<lvm path=\"/dev/vg1\" uuid=\"VG-vg1\" designed_pv_counts=\"2\" status=\"normal\" "
              "total_size=\"2147483648\" free_size=\"2042626048\" pe_size=\"4194304\">\n"
              "\t\t\t\t<raids>\n"
              "\t\t\t\t\t<raid path=\"/dev/md2\" uuid=\"" + std::string(kNewMd2) + "\" level=\"raid5\" version=\"1.2\">\n"
              "\t\t\t\t\t</raid>\n"
              "\t\t\t\t\t<raid path=\"/dev/md3\" uuid=\"00000000:00000000:00000000:00000003\" level=\"raid1\" "
              "version=\"1.2\">\n"
              "\t\t\t\t\t</raid>\n"
              "\t\t\t\t</raids>\n"
              "\t\t\t</lvm>\n"
              "\t\t</device>\n"
              "\t\t<reference>\n"
              "\t\t\t<volumes>\n"
              "\t\t\t\t<volume path=\"/volume1\" dev_path=\"/dev/vg1/lv\">\n"
              "\t\t\t\t</volume>\n"
              "\t\t\t</volumes>\n"
              "\t\t</reference>\n"
              "\t</space>\n"
              "</spaces>\n");
}

// md3 got its second member before md2 was migrated: event 4 names both.
TEST_F(ExpandRoad, TheMigrationKeepsTheArraysChangedBeforeItInTheFirstEvent)
{
    Hybrid({{"/dev/md2", RAID_LEVEL_1, {"/dev/sda5"}}, {"/dev/md3", RAID_LEVEL_1, {"/dev/sda6"}}});
    Tier(6, {"/dev/sdb"});
    Tier(5, {"/dev/sdb", "/dev/sdc"});
    NewDisks({"/dev/sdb", "/dev/sdc"});
    ASSERT_EQ(Expand(), 0) << log.All();
    EXPECT_EQ(Events(), (Lines{"8", "10 /volume1", "5 /dev/md2", "11 /volume1", "9", "4 /dev/md3 /dev/md2",
                               "5 /dev/md2"}));
    EXPECT_EQ(Heads(MdadmChanges()),
              (Lines{"/dev/md3 -a", "--grow /dev/md3", "-S /dev/md2", "-C /dev/md2", "/dev/md2 -a", "--grow /dev/md2"}));
    EXPECT_NE(BlockAt("sdc", 1628 + 2 * 64).find(kNewMd2), std::string::npos);
}

// md2 holds a spare listed before its member: the array is made again over the member in
// sync, which the resync copies from, never over the spare's stale bytes.
TEST_F(ExpandRoad, TheMigrationKeepsTheMemberInSyncNotASpareListedFirst)
{
    Hybrid({{"/dev/md2", RAID_LEVEL_1, {"/dev/sda5"}}});
    ASSERT_EQ(Tool(raidtest::kMdadm, "/dev/md2 -a /dev/sdb5"), 0);
    fakes.ClearCalls(raidtest::kMdadm);
    RAID_INFO *raid = nullptr;
    ASSERT_EQ(VELMRaidInfoGet("/dev/md2", &raid), 1);
    ASSERT_NE(raid->pDisks, nullptr);
    const std::string first = raid->pDisks->szDevPath;
    const int firstStatus = raid->pDisks->status;
    VELMRaidInfoFree(raid);
    ASSERT_EQ(first, "/dev/sdb5");
    ASSERT_NE(firstStatus, RAID_DISK_IN_SYNC);
    Tier(5, {"/dev/sdc", "/dev/sdd"});
    NewDisks({"/dev/sdc", "/dev/sdd"});
    ASSERT_EQ(Expand(), 0) << log.All();
    Lines md = MdadmChanges();
    ASSERT_GE(md.size(), 2u) << ::testing::PrintToString(md);
    EXPECT_EQ(md[1], "-C /dev/md2 -e 1.2 -amd -R -l1 -n2 -x0 -z 1048576 /dev/sda5 /dev/sdc5");
}

// A plan whose joining partition is the member that stays is refused before md2 is stopped.
TEST_F(ExpandRoad, AMigrationOverTheMemberItselfIsRefused)
{
    Hybrid({{"/dev/md2", RAID_LEVEL_1, {"/dev/sda5"}}});
    Tier(5, {"/dev/sda", "/dev/sdb"});
    NewDisks({"/dev/sda", "/dev/sdb"});
    EXPECT_EQ(Expand(), -1);
    EXPECT_TRUE(log.Contains("Bad parameters: /dev/md2 has no member in sync or no other partition joins it"))
        << log.All();
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
    EXPECT_TRUE(MdadmChanges().empty()) << ::testing::PrintToString(MdadmChanges());
}

// A migration that fails ends the growth: no event of the expansion; the map is rewritten.
TEST_F(ExpandRoad, AFailedMigrationFailsTheGrowth)
{
    Hybrid({{"/dev/md2", RAID_LEVEL_1, {"/dev/sda5"}}});
    Tier(5, {"/dev/sdb", "/dev/sdc"});
    NewDisks({"/dev/sdb", "/dev/sdc"});
    OldMap();
    fakes.Prepend(raidtest::kMdadm, {"-S /dev/md2", "", 1});
    EXPECT_EQ(Expand(), -1);
    EXPECT_TRUE(log.Contains("Failed to migrate '/dev/md2' from RAID 1 to RAID 5")) << log.All();
    EXPECT_TRUE(log.Contains("Failed to migrate RAID 1 to RAID 5: [/dev/md2] with disk [/dev/sdb5]"));
    EXPECT_EQ(Events(), (Lines{"8", "10 /volume1", "5 /dev/md2", "11 /volume1", "9"}));
    EXPECT_EQ(Heads(MdadmChanges()), Lines{"-S /dev/md2"});
    EXPECT_EQ(MapArrays(), Lines{"/dev/md2"});
}

}  // namespace
