/*
 * Checks how a partition name such as sda10 is split into its disk and number, how the number is
 * cut off, and how names and paths are built again from a disk and a number. Splitting and
 * building are opposite directions: sdb3 gives sdb and 3, and sdb with 3 gives sdb3. The tests
 * hand over plain text and create no device for it.
 */
#include <gtest/gtest.h>

#include <string>

#include "sandbox.hpp"
#include "velm/disk.h"
#include "vlib/error.h"

namespace {

struct NumCase {
    const char *name;
    int size;
    int result;
    const char *disk;
};

// A result of 0 stands for a name that is not split: sdc has no digits, and md0 comes back whole
// although it ends in one, while md10 is split into md and 10. The last two rows fail, yet the
// buffer is still written.
const NumCase kNumCases[] = {
    {"sda10", 32, 10, "sda"},
    {"sdb3", 32, 3, "sdb"},
    {"/dev/sdb3", 32, 3, "/dev/sdb"},
    {"sdc", 32, 0, "sdc"},
    {"md0", 32, 0, "md0"},
    {"md10", 32, 10, "md"},
    {"sdabcdef5", 4, -1, "sda"},  // name longer than the buffer
    {"5", 32, -1, ""},
};

TEST(StorageDiskPartitionNumGet, SplitsNameAndNumber)
{
    for (const NumCase &c : kNumCases) {
        // The x is there to be overwritten, which shows that failing rows write the buffer too.
        // The call gets c.size and not the real 32, so a row can claim a smaller buffer.
        char disk[32] = "x";
        EXPECT_EQ(VELMDiskPartitionNumGet(c.name, disk, c.size), c.result) << c.name;
        EXPECT_STREQ(disk, c.disk) << c.name;
    }
    char disk[8];
    VLIBCErrSet(0);
    EXPECT_EQ(VELMDiskPartitionNumGet(nullptr, disk, 8), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
    EXPECT_EQ(VELMDiskPartitionNumGet("sda1", disk, 0), -1);
}

// Unlike the splitting call, this one cuts md0 down to md.
TEST(StorageDiskPartitionNumRemove, CutsAtTheFirstDigit)
{
    const struct {
        const char *in;
        const char *out;
    } cases[] = {{"/dev/sdb3", "/dev/sdb"}, {"/dev/md0", "/dev/md"}, {"sdc", "sdc"}, {"sda10", "sda"}};
    for (auto &c : cases) {
        char out[32];
        ASSERT_EQ(VELMDiskPartitionNumRemove(c.in, out, sizeof(out)), 0) << c.in;
        EXPECT_STREQ(out, c.out) << c.in;
    }
    velmtest::LogCapture log;
    // The result /dev/sdb with its terminator would fit these 9 bytes, but the check goes by the
    // input: /dev/sdb3 has 9 characters and needs 10.
    char small[9] = "keep";
    EXPECT_EQ(VELMDiskPartitionNumRemove("/dev/sdb3", small, sizeof(small)), -1);
    EXPECT_STREQ(small, "keep");
    EXPECT_TRUE(log.Contains("buffer size of szDiskPath should be longer than string length of szPartPath"));
    EXPECT_EQ(VELMDiskPartitionNumRemove(nullptr, small, sizeof(small)), -1);
}

TEST(StorageDiskPartitionName, BuildsNamesAndPaths)
{
    const struct {
        const char *disk;
        int number;
        const char *name;
        const char *path;
    } cases[] = {
        {"sdb", 3, "sdb3", "/dev/sdb3"},
        {"/dev/sdb", 5, "sdb5", "/dev/sdb5"},
        {"sdaa", 12, "sdaa12", "/dev/sdaa12"},
    };
    for (auto &c : cases) {
        char name[32], path[32];
        ASSERT_EQ(VELMDiskDevicePartitionNameGet(c.disk, c.number, name, sizeof(name)), 0) << c.disk;
        EXPECT_STREQ(name, c.name);
        ASSERT_EQ(VELMDiskDevicePartitionPathGet(c.disk, c.number, path, sizeof(path)), 0) << c.disk;
        EXPECT_STREQ(path, c.path);
    }
}

TEST(StorageDiskPartitionName, RefusesBadArgumentsBootDevicesAndShortBuffers)
{
    velmtest::LogCapture log;
    char buf[32];
    EXPECT_EQ(VELMDiskDevicePartitionNameGet("sdb", 0, buf, sizeof(buf)), -1);
    EXPECT_EQ(VELMDiskDevicePartitionPathGet(nullptr, 1, buf, sizeof(buf)), -1);
    EXPECT_EQ(VELMDiskDevicePartitionPathGet("sdb", 1, buf, 0), -1);
    EXPECT_TRUE(log.Contains("out put szPartitionPath can not be NULL and path length can't be zero"));
    // Cleared so that both messages below must come from the boot device call.
    log.Clear();
    EXPECT_EQ(VELMDiskDevicePartitionPathGet("/dev/velmboot", 1, buf, sizeof(buf)), -1);
    EXPECT_TRUE(log.Contains("we don't generate velmboot partition name here"));
    EXPECT_TRUE(log.Contains("fail to get device partition name"));
    // A result cut to the buffer would name another device.
    char small[9];
    // The path /dev/sdb10 needs 11 bytes; cut to 9 it would read /dev/sdb, the whole disk.
    // Likewise sdb10 cut to 4 bytes would read sdb.
    EXPECT_EQ(VELMDiskDevicePartitionPathGet("sdb", 10, small, sizeof(small)), -1);
    EXPECT_EQ(VELMDiskDevicePartitionNameGet("sdb", 10, small, 4), -1);
}

}  // namespace
