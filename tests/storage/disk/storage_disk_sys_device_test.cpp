#include <gtest/gtest.h>

#include "sandbox.hpp"
#include "velm/disk.h"

using velmtest::Sandbox;

namespace {

// The RAID answer is kept for the life of the process, so each model is its own case.
TEST(StorageDiskSysDevicePathGet, RaidModelUsesTheSystemArray)
{
    Sandbox sb;
    sb.Write("/etc.defaults/velminfo.conf", "supportraid=\"yes\"\n");
    char dev[32];
    ASSERT_EQ(VELMDiskSysDevicePathGet(dev, sizeof(dev)), 0);
    EXPECT_STREQ(dev, "/dev/md0");
}

TEST(StorageDiskSysDevicePathGet, ModelWithoutRaidUsesTheFirstPartition)
{
    Sandbox sb;
    sb.Write("/etc.defaults/velminfo.conf", "supportraid=\"no\"\n");
    char dev[32];
    ASSERT_EQ(VELMDiskSysDevicePathGet(dev, sizeof(dev)), 0);
    EXPECT_STREQ(dev, "/dev/sda1");
    velmtest::LogCapture log;
    EXPECT_EQ(VELMDiskSysDevicePathGet(nullptr, 32), -1);
    EXPECT_EQ(VELMDiskSysDevicePathGet(dev, 0), -1);
    EXPECT_TRUE(log.Contains("out put szDevPath can not be NULL and path length can't be zero"));
    char small[5];
    EXPECT_EQ(VELMDiskSysDevicePathGet(small, sizeof(small)), -1);
}

}  // namespace
