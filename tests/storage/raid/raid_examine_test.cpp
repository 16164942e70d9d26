// The md super block as mdadm's examine output shows it (0.90 and 1.2 texts).
#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "../tool_failures.hpp"
#include "raid_fixture.hpp"
#include "velm/raid.h"
#include "velm/storage_err.h"
#include "vlib/error.h"

namespace {

using raidtest::RaidTest;

RAID_SUPERBLOCK Blank()
{
    RAID_SUPERBLOCK sb;
    memset(&sb, 0, sizeof(sb));
    return sb;
}

class RaidExamine : public RaidTest {};

TEST_F(RaidExamine, ReadsAWhole12Text)
{
    Examine("/dev/sdb3", raidtest::Examine12("/dev/sdb3", "1a2b3c4d:5e6f7a8b:9c0d1e2f:3a4b5c6d",
                                             "velm:2  (local to host velm)", "Active device 2"));
    RAID_SUPERBLOCK sb = Blank();
    ASSERT_EQ(VELMRaidSuperblockGet("/dev/sdb3", &sb), 1);
    EXPECT_EQ(MdadmCalls(), std::vector<std::string>{"-E /dev/sdb3"});
    EXPECT_EQ(sb.metaMajor, 1);
    EXPECT_EQ(sb.metaMinor, 2);
    EXPECT_STREQ(sb.szUUID, "1a2b3c4d:5e6f7a8b:9c0d1e2f:3a4b5c6d");
    EXPECT_STREQ(sb.szArrayPath, "/dev/md2");
    EXPECT_EQ(sb.level, (unsigned)RAID_LEVEL_5);
    EXPECT_EQ(sb.raidDevices, 4);
    EXPECT_EQ(sb.role, 2);
    EXPECT_EQ(sb.events, 1234);
}

TEST_F(RaidExamine, ReadsAWhole090Text)
{
    Examine("/dev/sdb1", raidtest::Examine090("/dev/sdb1", "3aaa0122:29827cfa:5331ad66:ca767371", "0",
                                              "this     1       8       17        1      active sync   /dev/sdb1"));
    RAID_SUPERBLOCK sb = Blank();
    ASSERT_EQ(VELMRaidSuperblockGet("/dev/sdb1", &sb), 1);
    EXPECT_EQ(sb.metaMajor, 0);
    EXPECT_EQ(sb.metaMinor, 90);
    EXPECT_STREQ(sb.szUUID, "3aaa0122:29827cfa:5331ad66:ca767371");
    EXPECT_STREQ(sb.szArrayPath, "/dev/md0");
    EXPECT_EQ(sb.level, (unsigned)RAID_LEVEL_1);
    EXPECT_EQ(sb.raidDevices, 2);
    EXPECT_EQ(sb.role, 1);
    EXPECT_EQ(sb.events, 77);
}

TEST_F(RaidExamine, SpareOf090HoldsNoSlot)
{
    // 0.90 prints the spare's table number where a member's slot stands.
    Examine("/dev/sdc1", raidtest::Examine090("/dev/sdc1", "3aaa0122:29827cfa:5331ad66:ca767371", "1",
                                              "this     2       8       33        2      spare   /dev/sdc1"));
    RAID_SUPERBLOCK sb = Blank();
    ASSERT_EQ(VELMRaidSuperblockGet("/dev/sdc1", &sb), 1);
    EXPECT_EQ(sb.role, -1);
    EXPECT_STREQ(sb.szArrayPath, "/dev/md1");
}

TEST_F(RaidExamine, DeviceWithoutSuperBlock)
{
    // mdadm prints a disk's partition table and exits 0; without a super block it prints nothing.
    Examine("/dev/sdd", "/dev/sdd:\n   MBR Magic : aa55\nPartition[0] :      4980480 sectors at         2048 (type fd)\n");
    RAID_SUPERBLOCK sb = Blank();
    EXPECT_EQ(VELMRaidSuperblockGet("/dev/sdd", &sb), 0);
    EXPECT_EQ(VELMRaidSuperblockGet("/dev/sde", &sb), 0);
    EXPECT_EQ(VELMRaidSuperblockGet(nullptr, &sb), -1);
}

// mdadm ends with the same failure, printing nothing, for a device it cannot read as for one
// without a super block: only a device that reads, or none at all, is known to carry none.
TEST_F(RaidExamine, FailureOnADeviceThatDoesNotReadIsNoAnswer)
{
    for (const char *dev : {"/dev/sdf3", "/dev/sdg3", "/dev/sdh3"})
        fakes.Prepend(raidtest::kMdadm, {std::string("-E ") + dev, "", 1, ""});
    sb.Write("/dev/sdf3", std::string(8192, '\0'));
    sb.Mkdir("/dev/sdg3");  // opened, it cannot be read (EISDIR), as a disk failing with EIO
    RAID_SUPERBLOCK sb0 = Blank();
    EXPECT_EQ(VELMRaidSuperblockGet("/dev/sdf3", &sb0), 0);
    VLIBCErrSet(0);
    EXPECT_EQ(VELMRaidSuperblockGet("/dev/sdg3", &sb0), -1);
    EXPECT_EQ(VLIBCErrGet(), VELM_ERR_DISK_IO);
    EXPECT_EQ(VELMRaidSuperblockGet("/dev/sdh3", &sb0), 0);  // no such device
}

// An examine that could not run or was cut short says nothing of the device: a disk of an
// array would be taken for a free one.
TEST_F(RaidExamine, ExamineThatDidNotRunWholeIsNoAnswer)
{
    sb.Write("/dev/sdb3", std::string(8192, '\0'));  // a device that reads
    const std::string cut = "/dev/sdb3:\n          Magic : a92b4efc\n";
    for (storagetest::ToolFailure how : storagetest::kToolFailures) {
        storagetest::BreakTool(sb, fakes, raidtest::kMdadm, how, cut);
        RAID_SUPERBLOCK sb0 = Blank();
        VLIBCErrSet(0);
        int expected = how == storagetest::ToolFailure::Exit1 ? 0 : -1;  // mdadm's "none" on a readable device
        EXPECT_EQ(VELMRaidSuperblockGet("/dev/sdb3", &sb0), expected) << storagetest::ToolFailureName(how);
        if (expected < 0) {
            EXPECT_NE(VLIBCErrGet(), 0) << storagetest::ToolFailureName(how);
        }
    }
}

TEST(RaidExamineKeys, EachKeyAsTheRecordWantsIt)
{
    const struct {
        const char *text;
        int result;
        const char *path;
        int level, role;
    } cases[] = {
        {"Version : 1.2\nRaid Level : raid4\n", 1, "", RAID_LEVEL_5, 0},
        {"Version : 1.2\nRaid Level : linear\n", 1, "", RAID_LEVEL_LINEAR, 0},
        {"Version : 1.2\nRaid Level : raid10\n", 1, "", RAID_LEVEL_10, 0},
        {"Version : 1.2\nRaid Level : raid0\n", 1, "", RAID_LEVEL_0, 0},
        {"Version : 1.2\nRaid Level : raid6\n", 1, "", RAID_LEVEL_6, 0},
        {"Version : 1.2\nName : 3\n", 1, "/dev/md3", 0, 0},
        {"Version : 1.2\nName : \"velm:12\"\n", 1, "/dev/md12", 0, 0},
        {"Version : 1.2\nName : velm:data\n", 1, "", 0, 0},
        {"Version : 1.2\nName : velm:2x\n", 1, "", 0, 0},
        {"Version : 1.2\nName : velm:\n", 1, "", 0, 0},
        {"Version : 1.2\nName : velm:-1\n", 1, "", 0, 0},
        {"Version : 0.90.00\nPreferred Minor : 2x\n", 1, "", 0, 0},
        {"Version : 0.90.00\nPreferred Minor : 101\n", 1, "/dev/md101", 0, 0},
        {"Version : 1.2\nDevice Role : spare\n", 1, "", 0, -1},
        {"Version : 1.2\nDevice Role : Active device 13\n", 1, "", 0, 13},
        {"Version : 1.2\nDevice Role : faulty\n", -1, "", 0, 0},
        {"Version : 1\n", -1, "", 0, 0},
        {"Raid Level : raid1\nArray UUID : a:b:c:d\n", 0, "", RAID_LEVEL_1, 0},
        {"", 0, "", 0, 0},
    };
    for (const auto &c : cases) {
        RAID_SUPERBLOCK sb = Blank();
        EXPECT_EQ(velm::RaidExamineParse(c.text, &sb), c.result) << c.text;
        if (c.result < 0)
            continue;
        EXPECT_STREQ(sb.szArrayPath, c.path) << c.text;
        EXPECT_EQ(sb.level, (unsigned)c.level) << c.text;
        EXPECT_EQ(sb.role, c.role) << c.text;
    }
}

TEST(RaidExamineKeys, LongUuidIsCutToTheRecord)
{
    std::string text = "Version : 1.2\nArray UUID : " + std::string(100, 'f') + "\n";
    RAID_SUPERBLOCK sb = Blank();
    EXPECT_EQ(velm::RaidExamineParse(text, &sb), 1);
    EXPECT_EQ(strlen(sb.szUUID), sizeof(sb.szUUID) - 1);
}

}  // namespace
