// Turning a space's RAID 1 array into RAID 5 over the stateful md and LVM fakes and the
// super blocks on disk images: under the action lock with the group deactivated, the array
// is stopped, made again clean or with a resync, given level "raid5", and every block moves
// to the new UUID; the events bracket it; failures keep or restore the array as they must.
#include <gtest/gtest.h>
#include <sys/ipc.h>
#include <sys/sem.h>

#include <ostream>
#include <string>
#include <vector>

#include "../spacedel/space_delete_fixture.hpp"
#include "space/space_int.hpp"
#include "velm/space_expand.h"
#include "velm/space_meta.h"
#include "velm/storage_err.h"

using Lines = std::vector<std::string>;

namespace {

// md2 has the first UUID once the fixture has created it; Space() queues the second for the next
// creation, so a re-made array can be told from one assembled again.
constexpr const char *kOldUuid = "00000000:00000000:00000000:00000002";
constexpr const char *kNewUuid = "11111111:22222222:33333333:00000002";
constexpr const char *kVgchange = "/sbin/vgchange";
// 1628 + 64 = 1692 bytes, which must include the UUID of the one array under these spaces.
constexpr size_t kBlockSize = 1628 + 64;

/* What the callback heard: "event item..." per call, and the state while the array changed. */
struct Heard {
    // The callback receives nothing but the progress record, so what it hears has to live in
    // static members; Reset() clears them before each migration.
    static inline Lines events;
    static inline const SPACE_INFO *space = nullptr;
    static inline bool wrongSpace = false;
    static inline int lockDuringChange = 0;  // VELMSpaceLock's result at event 5
    static inline Lines groupDuringChange;   // the vgchange calls before event 5
    static inline const velmtest::FakePrograms *fakes = nullptr;

    static void Reset(const velmtest::FakePrograms &f, const SPACE_INFO *s)
    {
        events.clear();
        groupDuringChange.clear();
        space = s;
        wrongSpace = false;
        lockDuringChange = 0;
        fakes = &f;
    }
    // Turns a call into one line, such as "5 /dev/md2", or just "8" when the list is null or
    // empty.
    static void Record(SPACE_PROGRESS *p)
    {
        std::string line = std::to_string(p->event);
        for (int i = 0; p->pItems && i < p->pItems->nItem; i++)
            line += std::string(" ") + VLIBCSzListGet(p->pItems, i);
        events.push_back(line);
        wrongSpace = wrongSpace || p->pSpace != space;
        if (p->event != 5)
            return;
        // With a wait of 0 the callback cannot stall the migration that holds the lock. If the
        // lock is free after all, it is given back at once so that the migration is not disturbed.
        lockDuringChange = VELMSpaceLock(SPACE_LOCK_LVM_VG, 0);
        if (lockDuringChange >= 0)
            VELMSpaceUnlock(lockDuringChange);
        // Taken now, because the final list of calls would not show which of them came before the
        // array changed.
        groupDuringChange = fakes->CallLines(kVgchange);
    }
};

// Space() makes the array, the group and volume if wanted, the blocks and the map, and keeps the
// space, the array's details and sda's block as they were. Migrate() passes the first two on with
// Heard::Record as the callback. Tests then compare mdadm's changes, the level entry, the blocks,
// the vgchange calls and the events with that starting point.
class SpaceMigrate : public deltest::SpaceDelete {
protected:
    void SetUp() override
    {
        SpaceDelete::SetUp();
        fakes.Install(kVgchange);
    }
    void TearDown() override
    {
        // Both stay null in tests that build their own structures and never call Space().
        VELMRaidInfoFree(raid);
        VELMSpaceInfoListFree(space);
        SpaceDelete::TearDown();
    }
    /* md2, a RAID 1 of two slots over sda5 and sdb5 (both in sync) or sda5 alone, carrying
     * volume space vg1 ("lv" on /volume1), or the volume itself without a group. */
    void Space(bool bothInSync, bool group = true)
    {
        Lines members = {"/dev/sda5"}, disks = {"sda"};
        if (bothInSync) {
            members.push_back("/dev/sdb5");
            disks.push_back("sdb");
        }
        auto list = raidtest::SzList(members);
        // There are two slots whatever the number of members, so with sda5 alone the array starts
        // degraded. The size is in bytes: 1073741824 / 1024 gives the 1048576 that Create()
        // expects after -z.
        RAID_CREATE_PARAM p = {"/dev/md2", nullptr, RAID_LEVEL_1, 0, 2, 1073741824ULL, list.get(), 0};
        ASSERT_EQ(VELMRaidCreate(&p), 0);
        if (group) {
            ASSERT_EQ(VELMLvmPVCreate("/dev/md2"), 0);
            ASSERT_EQ(Tool("/sbin/vgcreate", "vg1 " + sb.Path("/dev/md2")), 0);
            ASSERT_EQ(Tool("/sbin/lvcreate", "-L 104857600b -n lv vg1"), 0);
        }
        Block(SPACE_TYPE_VOLUME, {"/dev/md2"}, disks, group ? "/dev/vg1" : nullptr, "/volume1");
        ASSERT_EQ(VELMSpaceMapFileDump(), 1);
        ASSERT_EQ(VELMSpaceInfoGet(group ? "/dev/vg1/lv" : "/dev/md2", &space), 1) << sb.Read(SPACE_MAP_FILE);
        ASSERT_EQ(VELMRaidInfoGet("/dev/md2", &raid), 1);
        ASSERT_EQ(Uuid(), kOldUuid);
        // Queued only after md2 exists, or the first creation would get this UUID and the check
        // above would fail.
        sb.Write("/.fake/_sbin_mdadm/next_uuid/md2", std::string(kNewUuid) + "\n");
        // The fixture's own creation must not show up among the changes a test compares.
        fakes.ClearCalls(raidtest::kMdadm);
        before = BlockAt("sda", kBlockSize);
    }
    int Migrate(const char *newMember)
    {
        Heard::Reset(fakes, space);
        SPACE_MIGRATE_REQ req = {space, raid, const_cast<char *>("/dev/sda5"), const_cast<char *>(newMember),
                                 Heard::Record};
        return VELMSpaceMigrateRaid1To5(&req);
    }
    std::string Uuid() const
    {
        char uuid[64] = "";
        EXPECT_EQ(VELMRaidUUIDGet("/dev/md2", uuid, sizeof(uuid)), 1);
        return uuid;
    }
    // The entry's newline is kept, hence "raid5\n" in the tests; "(none)" stands for a missing
    // entry.
    std::string Level() const { return sb.Exists(kLevel) ? sb.Read(kLevel) : "(none)"; }
    /* The action lock is free again. */
    static bool LockFree()
    {
        // A lock obtained here is released at once, so asking changes nothing.
        int lock = VELMSpaceLock(SPACE_LOCK_LVM_VG, 0);
        if (lock >= 0)
            VELMSpaceUnlock(lock);
        return lock >= 0;
    }
    std::string Create(const std::string &options, const std::string &members) const
    {
        // The array is made again as a RAID 1 (-l1) with two members and no spare; its level
        // changes in a later step. The options must be empty or end with a space, since -R follows
        // directly.
        return "-C /dev/md2 -e 1.2 -amd " + options + "-R -l1 -n2 -x0 -z 1048576 " + members;
    }
    void ExpectBlocksName(const std::vector<std::string> &disks, const std::string &uuid) const
    {
        // Equal blocks could all be stale, so each one must also contain the UUID.
        const std::string block = BlockAt("sda", kBlockSize);
        for (const std::string &d : disks) {
            EXPECT_TRUE(BlockAt(d, kBlockSize) == block) << d;
            EXPECT_NE(BlockAt(d, kBlockSize).find(uuid), std::string::npos) << d;
        }
    }
    Lines GroupCycle() const { return {"-an " + P("/dev/vg1"), "-ay " + P("/dev/vg1")}; }

    static constexpr const char *kLevel = "/sys/block/md2/md/level";
    // The events nest: 8 and 9 enclose 10 and 11, which enclose 5, sent for the array. A failure
    // while the array is being changed is expected to send the same list.
    const Lines kAllEvents = {"8", "10 /volume1", "5 /dev/md2", "11 /volume1", "9"};
    SPACE_INFO *space = nullptr;
    RAID_INFO *raid = nullptr;
    std::string before;
};

TEST_F(SpaceMigrate, BothMembersInSyncAreMadeAgainCleanAndTurnedIntoRaid5)
{
    Space(true);
    ASSERT_EQ(Migrate("/dev/sdb5"), 0) << log.All();
    // sdb5 was in sync with sda5, so both already hold the same data and --assume-clean loses
    // nothing.
    EXPECT_EQ(MdadmChanges(), (Lines{"-S /dev/md2", Create("--assume-clean ", "/dev/sda5 /dev/sdb5")}));
    EXPECT_EQ(Level(), "raid5\n");
    EXPECT_EQ(Uuid(), kNewUuid);
    EXPECT_EQ(PLATPauseCount(), 0u) << "a clean array has nothing to wait for";
    EXPECT_EQ(Heard::events, kAllEvents);
    EXPECT_FALSE(Heard::wrongSpace);
    // The group was down and the lock held while the array changed; both are back.
    EXPECT_EQ(Heard::lockDuringChange, -1);
    // Only the deactivation had run by event 5; the activation appears in the full list below, so
    // it came later.
    EXPECT_EQ(Heard::groupDuringChange, Lines{"-an " + P("/dev/vg1")});
    EXPECT_EQ(Calls(kVgchange), GroupCycle());
    EXPECT_TRUE(LockFree());
    ExpectBlocksName({"sda", "sdb"}, kNewUuid);
    EXPECT_EQ(BlockAt("sda", kBlockSize).find(kOldUuid), std::string::npos);
}

TEST_F(SpaceMigrate, OneMemberInSyncIsMadeAgainWithAResyncThatIsWaitedFor)
{
    // sda5 alone fills one of the two slots, so whatever joins needs a full copy.
    Space(false);
    // The new array resynchronises until its third reading.
    sb.Write("/.fake/_sbin_mdadm/array_settings", "sync=1 0 2097152\nsync@3=0 0 0\n");
    ASSERT_EQ(Migrate("/dev/sdc5"), 0) << log.All();
    EXPECT_EQ(MdadmChanges(), (Lines{"-S /dev/md2", Create("", "/dev/sda5 /dev/sdc5")}));
    // The first two readings still show the resync and cost a pause each; the third shows it
    // finished. Two pauses of 30000 ms make 60000.
    EXPECT_EQ(PLATPauseCount(), 2u);
    EXPECT_EQ(PLATPauseTotalMs(), 60000u);
    EXPECT_EQ(Level(), "raid5\n");
    EXPECT_EQ(Heard::events, kAllEvents);
    EXPECT_EQ(Calls(kVgchange), GroupCycle());
    // The disk that joins carries the space's block too.
    ExpectBlocksName({"sda", "sdc"}, kNewUuid);
    EXPECT_EQ(BlockAt("sdb", 20).find("VELMARIS"), std::string::npos);
}

// Only the old array's second member holds the data already: a blank partition joining a
// healthy pair is resynchronised, never declared clean.
TEST_F(SpaceMigrate, ABlankPartitionJoiningTwoMembersInSyncIsResynchronised)
{
    Space(true);
    ASSERT_EQ(Migrate("/dev/sdc5"), 0) << log.All();
    // sdb5 no longer appears: the new pair is sda5 and the partition asked for.
    EXPECT_EQ(MdadmChanges(), (Lines{"-S /dev/md2", Create("", "/dev/sda5 /dev/sdc5")}));
    EXPECT_EQ(Level(), "raid5\n");
    EXPECT_EQ(Heard::events, kAllEvents);
}

TEST_F(SpaceMigrate, FailureAfterTheStopAssemblesTheOldArrayAgain)
{
    Space(true);
    // The stop succeeds and the creation fails, which leaves md2 down with its old members. The
    // third change must be an assembly (-A), which brings back level 1 and the old UUID that the
    // blocks still name.
    fakes.Prepend(raidtest::kMdadm, {"-C /dev/md2 *", "", 1});
    EXPECT_EQ(Migrate("/dev/sdb5"), -1);
    EXPECT_NE(log.All().find("Failed to create /dev/md2 (RAID-1): designed: 2, spare: 0"), std::string::npos) << log.All();
    EXPECT_NE(log.All().find("failed to migrate RAID /dev/md2"), std::string::npos);
    const Lines changes = MdadmChanges();
    ASSERT_EQ(changes.size(), 3u) << ::testing::PrintToString(changes);
    EXPECT_EQ(changes[2].rfind("/dev/md2 -A ", 0), 0u) << changes[2];
    EXPECT_EQ(VELMRaidIsDetected("/dev/md2"), 1);
    EXPECT_EQ(Uuid(), kOldUuid);
    EXPECT_TRUE(sb.Read("/simmd/md2").find("level=1\n") != std::string::npos);
    EXPECT_TRUE(BlockAt("sda", kBlockSize) == before);
    // The group is activated again although the migration failed, so the volume is not left
    // offline.
    EXPECT_EQ(Calls(kVgchange), GroupCycle());
    EXPECT_EQ(Heard::events, kAllEvents);
    EXPECT_TRUE(LockFree());
}

struct AfterCreation {
    // Becomes part of the test's name, where gtest accepts only letters, digits and underscores.
    const char *name;
    const char *settings;  // of the new array
    bool levelEntry;       // the kernel shows the new array's level entry
    const char *message;
    int err;               // the error record left
};

// gtest finds this by argument-dependent lookup; without it a failing case would be printed as raw
// bytes.
void PrintTo(const AfterCreation &c, std::ostream *os)
{
    *os << c.name;
}

// SpaceMigrate already derives from ::testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would add a second Test base.
class SpaceMigrateAfterCreation : public SpaceMigrate, public ::testing::WithParamInterface<AfterCreation> {};

TEST_P(SpaceMigrateAfterCreation, LeavesTheNewRaid1AndTheBlocks)
{
    Space(true);
    sb.Write("/.fake/_sbin_mdadm/array_settings", GetParam().settings);
    // The rule runs the script of the first state rule and then deletes the level entry, so the
    // creation reports success and only the level change fails.
    if (!GetParam().levelEntry)
        fakes.Prepend(raidtest::kMdadm, {"-C /dev/md2 *", "", 0,
                                         velmtest::MdadmStateRules()[0].script + "rm \"$R/sys/block/md2/md/level\"\n"});
    // Cleared so that the code read below comes from this migration and not from the set-up.
    VLIBCErrSet(0);
    EXPECT_EQ(Migrate("/dev/sdb5"), -1);
    EXPECT_EQ(VLIBCErrGet(), GetParam().err);
    EXPECT_NE(log.All().find(GetParam().message), std::string::npos) << log.All();
    EXPECT_NE(log.All().find("failed to migrate RAID /dev/md2"), std::string::npos);
    // No assembly follows here, unlike after a failed creation: md2 already exists under its new
    // UUID.
    EXPECT_EQ(MdadmChanges(), (Lines{"-S /dev/md2", Create("--assume-clean ", "/dev/sda5 /dev/sdb5")}));
    EXPECT_TRUE(sb.Exists("/simmd/md2"));
    EXPECT_EQ(sb.Read("/.fake/_sbin_mdadm/uuid/md2"), std::string(kNewUuid) + "\n");
    EXPECT_EQ(Level(), GetParam().levelEntry ? "raid1\n" : "(none)");
    EXPECT_TRUE(BlockAt("sda", kBlockSize) == before);
    EXPECT_EQ(Calls(kVgchange), GroupCycle());
    EXPECT_EQ(Heard::events, kAllEvents);
}

// The first two cases fail in the wait for the resync, so the level entry still reads raid1. In
// the third, errno=2 is ENOENT, from opening the removed entry. The lambda names each test after
// its case, so the names have to differ.
INSTANTIATE_TEST_SUITE_P(
    Cases, SpaceMigrateAfterCreation,
    ::testing::Values(AfterCreation{"ResyncWaitFails", "errno.info=5\n", true, "RAID '/dev/md2' rebuilding err. Stop waiting",
                                    VELM_ERR_MD_REQUEST},
                      // A third slot the re-made array never fills: its resync ends degraded.
                      AfterCreation{"ResyncEndsDegraded", "raid_disks=3\n", true,
                                    "RAID '/dev/md2' rebuilding err. Stop waiting", VELM_ERR_MD_REQUEST},
                      AfterCreation{"LevelEntryMissing", "", false,
                                    "Failed to change '/dev/md2' (RAID-1) to (RAID-5), errno=2", VLIB_ERR_OPEN}),
    [](const ::testing::TestParamInfo<AfterCreation> &i) { return std::string(i.param.name); });

TEST_F(SpaceMigrate, AFailedBlockUpdateFailsTheMigrationButKeepsIt)
{
    Space(true);
    // Partition sdb5 stays, so the array is re-made and becomes RAID 5; only the block on the
    // whole disk cannot be written. The result is -1, yet the change is not rolled back.
    ASSERT_EQ(unlink(sb.Path("/dev/sdb").c_str()), 0);
    EXPECT_EQ(Migrate("/dev/sdb5"), -1);
    EXPECT_NE(log.All().find("Failed to update velm-block of /dev/sdb5 and /dev/vg1/lv"), std::string::npos) << log.All();
    EXPECT_EQ(Level(), "raid5\n");
    EXPECT_EQ(Uuid(), kNewUuid);
    EXPECT_EQ(Calls(kVgchange), GroupCycle());
    EXPECT_EQ(Heard::events, kAllEvents);
}

TEST_F(SpaceMigrate, GroupFailuresEndTheMigration)
{
    struct Case {
        const char *failing;  // vgchange pattern that fails
        Lines vgchange;
        size_t mdadmChanges;
        const char *message;
    };
    // One space serves both cases, which works only in this order: the first fails before mdadm
    // changes anything, while the second stops and re-creates md2.
    Space(true);
    const std::string vg = P("/dev/vg1");
    const Case cases[] = {
        {"-an *", {"-an " + vg}, 0, "Failed to deactivate /dev/vg1"},
        // Activated once more, and the result stays a failure.
        {"-ay *", {"-an " + vg, "-ay " + vg, "-ay " + vg}, 2, "Failed to activate /dev/vg1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.failing);
        // Installing again replaces the rules of the case before, so one vgchange pattern fails at
        // a time.
        fakes.Install(kVgchange, {{c.failing, "", 5}});
        fakes.ClearCalls(raidtest::kMdadm);
        log.Clear();
        EXPECT_EQ(Migrate("/dev/sdb5"), -1);
        EXPECT_NE(log.All().find(c.message), std::string::npos) << log.All();
        EXPECT_EQ(Calls(kVgchange), c.vgchange);
        EXPECT_EQ(MdadmChanges().size(), c.mdadmChanges);
        EXPECT_EQ(Heard::events.front(), "8");
        EXPECT_EQ(Heard::events.back(), "9");
        EXPECT_TRUE(LockFree());
        fakes.ClearCalls(kVgchange);
    }
}

TEST_F(SpaceMigrate, ASpaceRightOnTheArrayMovesItsLayersToTheNewUuid)
{
    // Without a group the space's device is md2 itself, so there is nothing to deactivate and
    // vgchange must not run.
    Space(true, false);
    ASSERT_EQ(space->devType, SPACE_DEV_MD);
    // The array's UUID is the key of this entry; the migration must replace the key and leave the
    // layers after it as they are.
    sb.Write("/tmp/vspace_layer.status", std::string(kOldUuid) + "=\"SPACE:/dev/md2,REFERENCE:/volume1\"\n");
    ASSERT_EQ(Migrate("/dev/sdb5"), 0) << log.All();
    EXPECT_TRUE(Calls(kVgchange).empty());
    EXPECT_EQ(sb.Read("/tmp/vspace_layer.status"), std::string(kNewUuid) + "=\"SPACE:/dev/md2,REFERENCE:/volume1\"\n");
    EXPECT_EQ(Heard::events, kAllEvents);
    ExpectBlocksName({"sda", "sdb"}, kNewUuid);
}

TEST_F(SpaceMigrate, ALockNotTakenStillEndsTheEventsAndFails)
{
    struct Case {
        uint32_t type;
        int lvKind;  // of the one logical volume, 0: no group
        Lines events;
    };
    // Events 8 and 9 are expected for a volume space and for a pool whose logical volume is of the
    // volume kind, not for the iSCSI cases; 10 and 11 come in all four. Event 5 is missing because
    // the array is never reached.
    const Case cases[] = {
        {SPACE_TYPE_VOLUME, 0, {"8", "10 /volume1", "11 /volume1", "9"}},
        {SPACE_TYPE_POOL, LVM_LV_KIND_VOLUME, {"8", "10 /volume1", "11 /volume1", "9"}},
        {SPACE_TYPE_POOL, LVM_LV_KIND_ISCSI, {"10 /volume1", "11 /volume1"}},
        {SPACE_TYPE_ISCSI, 0, {"10 /volume1", "11 /volume1"}},
    };
    // The lock is held (by this process: nothing counts re-entry) and the migration's wait
    // is cut to one try, which fails as a wait that ran out.
    struct Held {
        // The member initialiser takes the lock before the constructor body sets the cap. The
        // destructor undoes both even when an assertion leaves the test early, so later tests can
        // wait and lock as usual.
        int id = VELMSpaceLock(SPACE_LOCK_LVM_VG, 0);
        Held() { velm::SpaceLockWaitCapSet(0); }
        ~Held()
        {
            velm::SpaceLockWaitCapSet(-1);
            VELMSpaceUnlock(id);
        }
    } held;
    ASSERT_GE(held.id, 0);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type * 10 + c.lvKind);
        // Hand-made structures are enough, as the lock fails before any tool runs. They live on
        // the stack, so they must not go into space or raid, which TearDown() frees.
        LVM_LV_INFO lv{};
        lv.kind = c.lvKind;
        LVM_VG_INFO vg{};
        strcpy(vg.szPath, "/dev/vg1");
        vg.pLVList = &lv;
        SPACE_INFO s{};
        s.spaceType = (int32_t)c.type;
        strcpy(s.szReference, "/volume1");
        s.pVG = c.lvKind ? &vg : nullptr;
        RAID_INFO r{};
        strcpy(r.szPath, "/dev/md2");
        Heard::Reset(fakes, &s);
        SPACE_MIGRATE_REQ req = {&s, &r, const_cast<char *>("/dev/sda5"), const_cast<char *>("/dev/sdb5"),
                                 Heard::Record};
        log.Clear();
        EXPECT_EQ(VELMSpaceMigrateRaid1To5(&req), -1);
        EXPECT_EQ(Heard::events, c.events);
        EXPECT_FALSE(Heard::wrongSpace);
        EXPECT_NE(log.All().find("lock 'storage manager failed, velmerr=[0x"), std::string::npos) << log.All();
    }
    EXPECT_TRUE(MdadmChanges().empty());
    EXPECT_TRUE(Calls(kVgchange).empty());
}

TEST_F(SpaceMigrate, IncompleteRequestsFailWithTheBadParameterCode)
{
    SPACE_INFO s{};
    RAID_INFO r{};
    char member[] = "/dev/sda5", joining[] = "/dev/sdb5";
    // Each request lacks one thing but has a callback, so the empty event list below shows that
    // the check comes before the first event.
    SPACE_MIGRATE_REQ cases[] = {
        {nullptr, &r, member, joining, Heard::Record},
        {&s, nullptr, member, joining, Heard::Record},
        {&s, &r, nullptr, joining, Heard::Record},
        {&s, &r, member, nullptr, Heard::Record},
    };
    Heard::Reset(fakes, &s);
    for (SPACE_MIGRATE_REQ &req : cases) {
        VLIBCErrSet(0);
        EXPECT_EQ(VELMSpaceMigrateRaid1To5(&req), -1);
        EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
    }
    VLIBCErrSet(0);
    EXPECT_EQ(VELMSpaceMigrateRaid1To5(nullptr), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
    EXPECT_TRUE(Heard::events.empty());
    EXPECT_TRUE(Calls(raidtest::kMdadm).empty());
}

}  // namespace
