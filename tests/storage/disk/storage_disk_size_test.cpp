// Disk sizes: a device that opens answers its size in sectors, an empty bay answers 0.
#include <gtest/gtest.h>

#include <string>

#include "disk_fixture.hpp"
#include "velm/disk.h"

namespace {

using DiskSize = disktest::DiskTest;

TEST_F(DiskSize, WholeSectorsOfTheDevice)
{
    // 1636 bytes are 3 whole sectors and 100 bytes over, which are not counted.
    sb.Write("/dev/sdb", std::string(3 * 512 + 100, 'x'));
    uint64_t sectors = 99;
    EXPECT_EQ(VELMDiskSizeGet("/dev/sdb", &sectors), 1);
    EXPECT_EQ(sectors, 3u);
    sb.Write("/dev/sdc", "");
    // A device that opens with no content returns 1 and size 0; the empty bay below returns 0.
    EXPECT_EQ(VELMDiskSizeGet("/dev/sdc", &sectors), 1);
    EXPECT_EQ(sectors, 0u);
}

TEST_F(DiskSize, EmptyBayIsAnAnswerMissingDeviceAFailure)
{
    EmptyBay("/dev/sdd");
    velmtest::LogCapture log;
    uint64_t sectors = 99;
    EXPECT_EQ(VELMDiskSizeGet("/dev/sdd", &sectors), 0);
    // On a result of 0 the output keeps its old value, so callers must look at the result before
    // using the size.
    EXPECT_EQ(sectors, 99u);
    // Must come before the missing device, which does log.
    EXPECT_TRUE(log.Lines().empty()) << log.All();
    EXPECT_EQ(VELMDiskSizeGet("/dev/sdmissing", &sectors), -1);
    EXPECT_TRUE(log.Contains("Failed to open /dev/sdmissing, errno=No such file or directory"))
        << log.All();
    EXPECT_EQ(VELMDiskSizeGet(nullptr, &sectors), -1);
    EXPECT_EQ(VELMDiskSizeGet("/dev/sdd", nullptr), -1);
    EXPECT_TRUE(log.Contains("bad paramters"));
}

}  // namespace
