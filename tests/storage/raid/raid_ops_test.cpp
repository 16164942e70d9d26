// Array operations: the mdadm argument vectors, the waits they make, the add log, the
// super blocks erased on removal, the remap switch and the scrubbing flag files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "planted.hpp"
#include "raid_fixture.hpp"
#include "velm/raid.h"
#include "velm/storage_err.h"
#include "vlib/error.h"
#include "../readdir_fails.hpp"

namespace {

using raidtest::InfoPtr;
using raidtest::RaidTest;
using Calls = std::vector<std::string>;

class RaidOps : public RaidTest {};

TEST_F(RaidOps, AddChoosesTheCommandByLevel)
{
    const struct {
        int mdLevel;
        const char *call;  // null: refused
    } cases[] = {
        {1, "/dev/md2 -a /dev/sdd3"},  {5, "/dev/md2 -a /dev/sdd3"},          {6, "/dev/md2 -a /dev/sdd3"},
        {10, "/dev/md2 -a /dev/sdd3"}, {-1, "--grow /dev/md2 -a /dev/sdd3"}, {0, nullptr},
    };
    for (const auto &c : cases) {
        Healthy(2, c.mdLevel, {"sda3", "sdb3", "sdc3"});
        fakes.ClearCalls(raidtest::kMdadm);
        velmtest::LogCapture log;
        EXPECT_EQ(VELMRaidAdd("/dev/md2", "/dev/sdd3"), c.call ? 0 : -1) << c.mdLevel;
        if (c.call) {
            EXPECT_EQ(MdadmCalls(), Calls{c.call}) << c.mdLevel;
        } else {
            EXPECT_TRUE(MdadmCalls().empty());
            EXPECT_TRUE(log.Contains("Bad raid level to add disk: 1")) << log.All();
        }
    }
    Array(3, "active=0\n");
    EXPECT_EQ(VELMRaidAdd("/dev/md3", "/dev/sdd3"), -1);
    EXPECT_EQ(VELMRaidAdd(nullptr, "/dev/sdd3"), -1);
}

TEST_F(RaidOps, AddLogIsANewFileEachTimeAndNeverFollowsALink)
{
    Healthy(2, 5, {"sda3", "sdb3", "sdc3"});
    fakes.Install(raidtest::kMdadm, {{"*-a*", "mdadm: added /dev/sdd3\n", 0, "echo 'to stderr' >&2"}});
    sb.Write("/etc/shadow", "root:secret\n", 0600);
    symlink(sb.Path("/etc/shadow").c_str(), sb.Path("/tmp/raid_add.log").c_str());
    ASSERT_EQ(VELMRaidAdd("/dev/md2", "/dev/sdd3"), 0);
    EXPECT_EQ(sb.Read("/etc/shadow"), "root:secret\n");
    struct stat st;
    ASSERT_EQ(lstat(sb.Path("/tmp/raid_add.log").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    EXPECT_EQ(st.st_uid, geteuid());
    EXPECT_EQ(sb.Read("/tmp/raid_add.log"), "to stderr\nmdadm: added /dev/sdd3\n");
    // Rewritten, not appended to.
    ASSERT_EQ(VELMRaidAdd("/dev/md2", "/dev/sdd3"), 0);
    EXPECT_EQ(sb.Read("/tmp/raid_add.log"), "to stderr\nmdadm: added /dev/sdd3\n");
}

TEST_F(RaidOps, AddLogIsWrittenWhateverWasPlantedAtItsName)
{
    ASSERT_EQ(chmod(sb.Path("/tmp").c_str(), 01777), 0);
    Healthy(2, 5, {"sda3", "sdb3", "sdc3"});
    fakes.Install(raidtest::kMdadm, {{"*-a*", "mdadm: added /dev/sdd3\n", 0, ""}});
    sb.Write("/etc/shadow", "root:secret\n", 0600);
    velmtest::ExpectEveryPlantKept({sb.Path("/tmp/raid_add.log")}, sb.Path("/etc/shadow"), [&] {
        ASSERT_EQ(VELMRaidAdd("/dev/md2", "/dev/sdd3"), 0);
        struct stat st;
        ASSERT_EQ(lstat(sb.Path("/tmp/raid_add.log").c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode) && st.st_uid == 0 && st.st_nlink == 1);
        EXPECT_EQ(sb.Read("/tmp/raid_add.log"), "mdadm: added /dev/sdd3\n");
    });
}

TEST_F(RaidOps, FailingAddReportsTheExitStatus)
{
    Healthy(2, 1, {"sda3", "sdb3"});
    fakes.Install(raidtest::kMdadm, {{"*-a*", "mdadm: busy\n", 3, ""}});
    velmtest::LogCapture log;
    EXPECT_EQ(VELMRaidAdd("/dev/md2", "/dev/sdd3"), -1);
    EXPECT_TRUE(log.Contains("Failed to '/sbin/mdadm /dev/md2 -a /dev/sdd3', WEXITSTATUS(err) = 3, ret = 768"))
        << log.All();
    EXPECT_EQ(sb.Read("/tmp/raid_add.log"), "mdadm: busy\n");
}

TEST_F(RaidOps, GrowOfAParityArrayKeepsABackupOfTheReshape)
{
    Healthy(2, 5, {"sda3", "sdb3", "sdc3"});
    unsigned long pauses = PLATPauseCount();
    unsigned long long ms = PLATPauseTotalMs();
    ASSERT_EQ(VELMRaidDevCountChange("/dev/md2", 2), 0);
    time_t now = PLATTimeNow() - 2;  // the name was made before the pause after the grow
    struct tm tm;
    localtime_r(&now, &tm);
    char stamp[32];
    strftime(stamp, sizeof(stamp), "%Y%m%d_%H%M%S", &tm);
    EXPECT_EQ(MdadmCalls(), Calls{"--grow /dev/md2 -n 5 --backup-file=" + sb.Path("/etc/raid/bkp_reshape/md2_") + stamp});
    struct stat st;
    EXPECT_EQ(stat(sb.Path("/etc/raid/bkp_reshape").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(PLATPauseCount() - pauses, 1u);
    EXPECT_EQ(PLATPauseTotalMs() - ms, 2000u);
}

TEST_F(RaidOps, GrowOfAMirrorHasNoBackupAndFailureNoPause)
{
    Healthy(2, 1, {"sda3", "sdb3"});
    ASSERT_EQ(VELMRaidDevCountChange("/dev/md2", 1), 0);
    EXPECT_EQ(MdadmCalls(), Calls{"--grow /dev/md2 -n 3"});
    EXPECT_FALSE(sb.Exists("/etc/raid/bkp_reshape"));

    fakes.ClearCalls(raidtest::kMdadm);
    EXPECT_EQ(VELMRaidDevCountChange("/dev/md2", 0), -1);
    EXPECT_TRUE(MdadmCalls().empty());
    fakes.Install(raidtest::kMdadm, {{"--grow*", "", 1, ""}});
    unsigned long pauses = PLATPauseCount();
    velmtest::LogCapture log;
    EXPECT_EQ(VELMRaidDevCountChange("/dev/md2", 1), -1);
    EXPECT_TRUE(log.Contains("mdadm failed to [/sbin/mdadm --grow /dev/md2 -n 3], errno=1"));
    EXPECT_EQ(PLATPauseCount(), pauses);
}

TEST_F(RaidOps, RemovingAMemberThatStaysInSyncGivesUpAfterSixReadings)
{
    Healthy(2, 1, {"sda3", "sdb3"});
    unsigned long pauses = PLATPauseCount();
    unsigned long long ms = PLATPauseTotalMs();
    velmtest::LogCapture log;
    EXPECT_EQ(VELMRaidRemoveDisk("/dev/md2", "/dev/sdb3", 1), -1);
    EXPECT_EQ(MdadmCalls(), Calls{"/dev/md2 -f /dev/sdb3"});  // never removed while in sync
    EXPECT_EQ(PLATPauseCount() - pauses, 6u);
    EXPECT_EQ(PLATPauseTotalMs() - ms, 6000u);
    EXPECT_TRUE(log.Contains("Failed to fault dev /dev/sdb3"));
}

TEST_F(RaidOps, RemovingAMemberOnceTheKernelFaultedIt)
{
    Healthy(2, 1, {"sda3", "sdb3", "sdc3"});
    const std::string state = sb.Path(MemberDir(2, "sdb3") + "/state");
    const std::string gone = sb.Path(MemberDir(2, "sdc3"));
    fakes.Install(raidtest::kMdadm, {{"/dev/md2 -f /dev/sdb3", "", 0, "echo faulty > '" + state + "'"},
                                     {"/dev/md2 -f /dev/sdc3", "", 0, "rm -r '" + gone + "'"}});
    unsigned long pauses = PLATPauseCount();
    EXPECT_EQ(VELMRaidRemoveDisk("/dev/md2", "/dev/sdb3", 1), 0);
    EXPECT_EQ(VELMRaidRemoveDisk("/dev/md2", "/dev/sdc3", 1), 0);
    EXPECT_EQ(VELMRaidRemoveDisk("/dev/md2", "/dev/sda3", 0), 0);
    EXPECT_EQ(PLATPauseCount(), pauses);
    EXPECT_EQ(MdadmCalls(), (Calls{"/dev/md2 -f /dev/sdb3", "/dev/md2 -r /dev/sdb3", "/dev/md2 -f /dev/sdc3",
                                   "/dev/md2 -r /dev/sdc3", "/dev/md2 -r /dev/sda3"}));

    fakes.Install(raidtest::kMdadm, {{"*-f*", "", 2, ""}, {"*-r*", "", 1, ""}});
    fakes.ClearCalls(raidtest::kMdadm);
    EXPECT_EQ(VELMRaidRemoveDisk("/dev/md2", "/dev/sda3", 1), -1);
    EXPECT_EQ(MdadmCalls(), Calls{"/dev/md2 -f /dev/sda3"});
    EXPECT_EQ(VELMRaidRemoveDisk("/dev/md2", "/dev/sda3", 0), -1);
}

// A member list that cannot be read after "-f" does not tell the member is faulted: it is
// not removed, and the removal fails at once.
TEST_F(RaidOps, RemovalFailsWhenTheMembersCannotBeReadAfterTheFault)
{
    Healthy(2, 1, {"sda3", "sdb3"});
    unsigned long pauses = PLATPauseCount();
    gReaddirFailsIn = sb.Path("/sys/block/md2/md");
    const int rc = VELMRaidRemoveDisk("/dev/md2", "/dev/sdb3", 1);
    gReaddirFailsIn.clear();
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(MdadmCalls(), Calls{"/dev/md2 -f /dev/sdb3"});
    EXPECT_EQ(PLATPauseCount(), pauses);
}

TEST_F(RaidOps, AssembleRunsWhateverMdadmAnswers)
{
    fakes.Install(raidtest::kMdadm, {{"*", "", 1, ""}});
    auto members = raidtest::SzList({"/dev/sda3", "/dev/sdb3"});
    RAID_ASSEMBLE_PARAM p = {"/dev/md2", "1a2b3c4d:5e6f7a8b:9c0d1e2f:3a4b5c6d", 0, 1, members.get()};
    EXPECT_EQ(VELMRaidAssemble(&p), 0);
    p.szUUID = nullptr;
    p.force = 0;
    EXPECT_EQ(VELMRaidAssemble(&p), 0);
    EXPECT_EQ(MdadmCalls(), (Calls{"/dev/md2 -A -f -u 1a2b3c4d:5e6f7a8b:9c0d1e2f:3a4b5c6d --run /dev/sda3 /dev/sdb3",
                                   "/dev/md2 -A --run /dev/sda3 /dev/sdb3"}));
    // A name read from a disk reaches mdadm as one argument, whatever it holds.
    auto odd = raidtest::SzList({"/dev/sda3; reboot"});
    p.pMembers = odd.get();
    EXPECT_EQ(VELMRaidAssemble(&p), 0);
    EXPECT_EQ(fakes.Calls(raidtest::kMdadm).back(),
              (std::vector<std::string>{"/dev/md2", "-A", "--run", "/dev/sda3; reboot"}));

    auto empty = raidtest::SzList({});
    p.pMembers = empty.get();
    EXPECT_EQ(VELMRaidAssemble(&p), -1);
    p.pMembers = nullptr;
    EXPECT_EQ(VELMRaidAssemble(&p), -1);
    EXPECT_EQ(MdadmCalls().size(), 3u);
}

TEST_F(RaidOps, AssembleByInfoTakesTheRecordsMembersAndUuid)
{
    Healthy(2, 1, {"sda3", "sdb3"});
    InfoPtr info = Info("/dev/md2");
    EXPECT_EQ(VELMRaidAssembleByInfo(info.get()), 0);
    strcpy(info->szUUID, "u:u:u:u");
    EXPECT_EQ(VELMRaidAssembleByInfo(info.get()), 0);
    EXPECT_EQ(MdadmCalls(), (Calls{"/dev/md2 -A --run /dev/sdb3 /dev/sda3",
                                   "/dev/md2 -A -u u:u:u:u --run /dev/sdb3 /dev/sda3"}));
    EXPECT_EQ(VELMRaidAssembleByInfo(nullptr), -1);
}

TEST_F(RaidOps, StopAndZero)
{
    EXPECT_EQ(VELMRaidStop("/dev/md2"), 0);
    EXPECT_EQ(RaidZeroSuperblock("/dev/sdb3"), 0);
    EXPECT_EQ(MdadmCalls(), (Calls{"-S /dev/md2", "--zero-superblock /dev/sdb3"}));
    fakes.Install(raidtest::kMdadm, {{"*", "", 1, ""}});
    velmtest::LogCapture log;
    EXPECT_EQ(VELMRaidStop("/dev/md2"), -1);
    EXPECT_EQ(RaidZeroSuperblock("/dev/sdb3"), -1);
    EXPECT_TRUE(log.Contains("Failed to mdadm stop '/dev/md2'"));
    EXPECT_TRUE(log.Contains("Failed to zero RAID superblock '/dev/sdb3'"));
}

class RaidRemove : public RaidTest {
protected:
    static constexpr const char *kUuid = "3aaa0122:29827cfa:5331ad66:ca767371";
    void SetUp() override
    {
        RaidTest::SetUp();
        Healthy(2, 1, {"sda3", "sdb3"});
        sb.Write("/proc/partitions",
                 "major minor  #blocks  name\n\n"
                 "   8        0  976762584 sda\n"
                 "   8        3  971747328 sda3\n"
                 "   8       16  976762584 sdb\n"
                 "   8       19  971747328 sdb3\n"
                 "   8       35  971747328 sdc3\n"
                 "   8       67  971747328 sde3\n"
                 "   8       83  971747328 sdf3\n"
                 "   9        2 1943494656 md2\n"
                 "   8       51  971747328 sdd3");  // the last line ends without a line end
        for (const char *dev : {"/dev/sda3", "/dev/sdb3", "/dev/sdd3", "/dev/sde3", "/dev/sdf3"})
            Examine(dev, raidtest::Examine12(dev, kUuid, "velm:2", "Active device 0", "raid1"));
        Examine("/dev/sdc3", raidtest::Examine12("/dev/sdc3", "99990122:29827cfa:5331ad66:ca767371", "velm:3",
                                                 "Active device 0", "raid1"));
    }
    Calls Zeroed() const
    {
        Calls out;
        for (const std::string &c : MdadmCalls())
            if (c.rfind("--zero-superblock", 0) == 0)
                out.push_back(c);
        return out;
    }
};

TEST_F(RaidRemove, StopsTheArrayAndErasesItsSuperBlocksOnInternalDisksOnly)
{
    InfoPtr info = Info("/dev/md2");
    velmtest::LogCapture log;
    ASSERT_EQ(VELMRaidRemove(info.get()), 0);
    Calls calls = MdadmCalls();
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[0], "-E /dev/sdb3");  // the UUID, read while the array runs
    EXPECT_EQ(calls[1], "-S /dev/md2");
    // sdc3 is another array's; sde3 (eSATA) and sdf3 (USB) are plugged-in copies that
    // belong elsewhere; sdd3's line is cut short.
    EXPECT_EQ(Zeroed(), (Calls{"--zero-superblock /dev/sda3", "--zero-superblock /dev/sdb3"}));
    EXPECT_TRUE(log.Contains("[Info] clean RAID superblock of /dev/md2"));
    EXPECT_TRUE(log.Contains("[Info] Clean RAID superblock on '/dev/sda3'"));
}

TEST_F(RaidRemove, FailedStopErasesNothing)
{
    fakes.Prepend(raidtest::kMdadm, {"-S*", "", 1, ""});
    InfoPtr info = Info("/dev/md2");
    EXPECT_EQ(VELMRaidRemove(info.get()), -1);
    EXPECT_TRUE(Zeroed().empty());
}

TEST_F(RaidRemove, FailedEraseEndsTheScan)
{
    fakes.Prepend(raidtest::kMdadm, {"--zero-superblock*", "", 1, ""});
    InfoPtr info = Info("/dev/md2");
    velmtest::LogCapture log;
    VELMRaidCleanSuperblock(info.get(), kUuid);
    EXPECT_EQ(Zeroed(), Calls{"--zero-superblock /dev/sda3"});
    EXPECT_TRUE(log.Contains("Failed to clean suerblock of '/dev/sda3'"));
    fakes.ClearCalls(raidtest::kMdadm);
    VELMRaidCleanSuperblock(info.get(), "");
    EXPECT_TRUE(MdadmCalls().empty());
}

TEST_F(RaidRemove, UuidOfTheFirstMember)
{
    char uuid[64];
    EXPECT_EQ(VELMRaidUUIDGet("/dev/md2", uuid, sizeof(uuid)), 1);
    EXPECT_STREQ(uuid, kUuid);
    char small[8];
    EXPECT_EQ(VELMRaidUUIDGet("/dev/md2", small, sizeof(small)), -1);
    EXPECT_EQ(VLIBCErrGet(), 0x0100);
    EXPECT_EQ(VELMRaidUUIDGet("/dev/md2", uuid, 0), -1);
    EXPECT_EQ(VLIBCErrGet(), 0x0D00);

    Array(5, "active=0\n");
    EXPECT_EQ(VELMRaidUUIDGet("/dev/md5", uuid, sizeof(uuid)), 0);
    Healthy(6, 1, {});
    sb.Mkdir("/sys/block/md6/md");  // running, without a member
    EXPECT_EQ(VELMRaidUUIDGet("/dev/md6", uuid, sizeof(uuid)), -1);
    EXPECT_EQ(VLIBCErrGet(), 0x6100);
    // A member whose examine shows a partition table and no md super block.
    Healthy(7, 1, {"sdc7", "sdd7"});
    Examine("/dev/sdd7", "/dev/sdd7:\n   MBR Magic : aa55\nPartition[0] :   4980480 sectors at  2048 (type fd)\n");
    velmtest::LogCapture log;
    VLIBCErrSet(0);
    EXPECT_EQ(VELMRaidUUIDGet("/dev/md7", uuid, sizeof(uuid)), -1);
    EXPECT_TRUE(log.Contains("Disk [/dev/sdd7] in RAID [/dev/md7] has no RAID superblock, ret=0"));
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_NOT_FOUND);
}

TEST_F(RaidRemove, DiskBelongsToAnArrayWhenItsPartitionCarriesTheUuid)
{
    const std::string u101 = "10110122:29827cfa:5331ad66:ca767371", u100 = "10010122:29827cfa:5331ad66:ca767371";
    // A disk of foreign layout: the whole device of sdd is a member of md101.
    Healthy(101, 1, {"sdc", "sdd"});
    Healthy(100, 1, {"sda5", "sdb5"});
    Examine("/dev/sdd", raidtest::Examine12("/dev/sdd", u101, "velm:101", "Active device 1", "raid1"));
    Examine("/dev/sdb5", raidtest::Examine12("/dev/sdb5", u100, "velm:100", "Active device 1", "raid1"));
    Examine("/dev/sdc3", raidtest::Examine12("/dev/sdc3", kUuid, "velm:2", "Active device 2", "raid1"));
    InfoPtr md2 = Info("/dev/md2"), md100 = Info("/dev/md100"), md101 = Info("/dev/md101");
    EXPECT_EQ(VELMRaidIsDiskBelongTo(md2.get(), "/dev/sdc", 0), 1);
    EXPECT_STREQ(md2->szUUID, kUuid);
    EXPECT_EQ(VELMRaidIsDiskBelongTo(md2.get(), "sdc", 3), 1);
    EXPECT_EQ(VELMRaidIsDiskBelongTo(md101.get(), "/dev/sdd", 0), 1);
    EXPECT_EQ(VELMRaidIsDiskBelongTo(md100.get(), "/dev/sdd", 0), 0);  // sdd5 has no super block
    EXPECT_EQ(VELMRaidIsDiskBelongTo(md2.get(), "/dev/sdd", 5), 0);
    EXPECT_EQ(VELMRaidIsDiskBelongTo(md100.get(), "/dev/sdc", 3), 0);  // another array's UUID
    EXPECT_EQ(VELMRaidIsDiskBelongTo(nullptr, "/dev/sdc", 3), 0);
}

class RaidRebuildWait : public RaidTest {
protected:
    unsigned long Pauses() const { return PLATPauseCount() - pauses0; }
    unsigned long pauses0 = PLATPauseCount();
};

TEST_F(RaidRebuildWait, WaitsWhileTheArrayRebuilds)
{
    Healthy(2, 5, {"sda3", "sdb3", "sdc3"}, "sync=1 10 100\nsync@4=0 0 0\n");
    unsigned long long ms = PLATPauseTotalMs();
    EXPECT_EQ(VELMRaidRebuildWait("/dev/md2", RAID_STATUS_NORMAL), 0);
    EXPECT_EQ(Readings(2), 4);
    EXPECT_EQ(Pauses(), 3u);
    EXPECT_EQ(PLATPauseTotalMs() - ms, 90000u);
}

TEST_F(RaidRebuildWait, FailingReadsAreRetriedUpToTheSixth)
{
    Healthy(2, 5, {"sda3", "sdb3", "sdc3"}, "errno.info=5\nerrno.info@3=0\nsync@3=1 1 9\n"
                                            "errno.info@5=5\nerrno.info@7=0\nsync@7=0 0 0\n");
    EXPECT_EQ(VELMRaidRebuildWait("/dev/md2", RAID_STATUS_NORMAL), 0);
    EXPECT_EQ(Readings(2), 7);  // four failed, two rebuilding, one done

    Healthy(3, 5, {"sda4", "sdb4", "sdc4"}, "errno.info=5\nerrno.info@3=0\nsync@3=1 1 9\nerrno.info@4=5\n");
    velmtest::LogCapture log;
    EXPECT_EQ(VELMRaidRebuildWait("/dev/md3", RAID_STATUS_NORMAL), -1);
    EXPECT_EQ(Readings(3), 7);  // the failures need not follow each other
    EXPECT_TRUE(log.Contains("Failed to get /dev/md3 info, error=[0x8000], return=-1, retry=6")) << log.All();

    Array(4, "active=0\n");
    VLIBCErrSet(0);
    EXPECT_EQ(VELMRaidRebuildWait("/dev/md4", 0), -1);
    EXPECT_EQ(Readings(4), 6);
    EXPECT_EQ(VLIBCErrGet(), VELM_ERR_MD_INACTIVE);
}

TEST_F(RaidRebuildWait, ArrayStillCountedDegradedGetsSixMoreReadings)
{
    // A RAID 10 array whose kernel reports it degraded for three readings after the rebuild.
    Healthy(2, 10, {"sda3", "sdb3", "sdc3", "sdd3"}, "status=1\nstatus@4=0\n");
    EXPECT_EQ(VELMRaidRebuildWait("/dev/md2", RAID_STATUS_NORMAL), 0);
    EXPECT_EQ(Readings(2), 4);

    Healthy(3, 10, {"sda4", "sdb4", "sdc4", "sdd4"}, "status=1\n");
    velmtest::LogCapture log;
    VLIBCErrSet(0);
    EXPECT_EQ(VELMRaidRebuildWait("/dev/md3", RAID_STATUS_NORMAL), -1);
    EXPECT_EQ(Readings(3), 7);
    EXPECT_TRUE(log.Contains("/dev/md3 build error, status is 2, rebuilding: 0"));
    EXPECT_EQ(VLIBCErrGet(), VELM_ERR_MD_REQUEST);
    EXPECT_EQ(VELMRaidRebuildWait("/dev/md3", RAID_STATUS_NORMAL | RAID_STATUS_DEGRADED), 0);

    // Without a member missing from the count the degraded state is final at once.
    Healthy(4, 10, {"sda5", "sdb5", "sdc5", "sdd5"}, "status=1\nactive_disks=3\n");
    EXPECT_EQ(VELMRaidRebuildWait("/dev/md4", 0), 0);
    EXPECT_EQ(Readings(4), 1);
}

TEST_F(RaidOps, BadSectorRemapWritesTheKernelsEntry)
{
    sb.Write("/sys/block/md2/md/auto_remap", "0\n");
    EXPECT_EQ(VELMRaidBadSectorRemap("/dev/md2", 7), 0);
    EXPECT_EQ(sb.Read("/sys/block/md2/md/auto_remap"), "1\n");
    EXPECT_EQ(VELMRaidBadSectorRemap("/dev/md2", 0), 0);
    EXPECT_EQ(sb.Read("/sys/block/md2/md/auto_remap"), "0\n");
    EXPECT_EQ(VELMRaidBadSectorRemap("/dev/md3", 1), -1);
    EXPECT_FALSE(sb.Exists("/sys/block/md3/md/auto_remap"));
    EXPECT_EQ(VELMRaidBadSectorRemap("/dev/md2;x", 1), -1);
    EXPECT_EQ(VLIBCErrGet(), 0xBE00);
    EXPECT_EQ(VELMRaidBadSectorRemap(nullptr, 1), -1);
}

TEST(RaidScrubbing, FlagFileNamesTheDevice)
{
    const struct {
        const char *dev, *flag;
    } cases[] = {
        {"/dev/md2", "/.scrubbing.md2"},
        {"/dev/vg1/volume_1", "/.scrubbing.vg1.volume_1"},
        {"/dev//md3/", "/.scrubbing.md3"},
        {"md4", "/.scrubbing.md4"},
        {"/devices/md5", "/.scrubbing.md5"},
        {"/volume1/dev", "/.scrubbing.volume1.dev"},
        {"/dev/../etc", "/.scrubbing....etc"},
    };
    for (const auto &c : cases) {
        char buf[64];
        ASSERT_EQ(VELMRaidGenDataScrubbingFilePath(c.dev, buf, sizeof(buf)), 0) << c.dev;
        EXPECT_STREQ(buf, c.flag) << c.dev;
    }
    char buf[16];
    EXPECT_EQ(VELMRaidGenDataScrubbingFilePath("/dev/md2", buf, 16), 0);
    EXPECT_EQ(VELMRaidGenDataScrubbingFilePath("/dev/md2", buf, 15), -1);  // no room for its NUL
    VLIBCErrSet(0);
    EXPECT_EQ(VELMRaidGenDataScrubbingFilePath("///", buf, sizeof(buf)), -1);
    EXPECT_EQ(VLIBCErrGet(), 0x0D00);
}

TEST_F(RaidOps, RemoveDataScrubbingRemovesOnlyARegularFlagFile)
{
    sb.Write("/.scrubbing.md2", "");
    sb.Mkdir("/.scrubbing.md3");
    sb.Write("/kept", "x");
    symlink(sb.Path("/kept").c_str(), sb.Path("/.scrubbing.vg1.volume_1").c_str());
    EXPECT_EQ(VELMRaidRemoveDataScrubbing("/dev/md2"), 0);
    EXPECT_EQ(VELMRaidRemoveDataScrubbing("/dev/md3"), 0);
    EXPECT_EQ(VELMRaidRemoveDataScrubbing("/dev/vg1/volume_1"), 0);
    EXPECT_EQ(VELMRaidRemoveDataScrubbing("/dev/md4"), 0);
    EXPECT_FALSE(sb.Exists("/.scrubbing.md2"));
    EXPECT_TRUE(sb.Exists("/.scrubbing.md3"));
    struct stat st;
    EXPECT_EQ(lstat(sb.Path("/.scrubbing.vg1.volume_1").c_str(), &st), 0);
    EXPECT_EQ(sb.Read("/kept"), "x");
}

}  // namespace
