/*
 * Reads single 512-byte sectors from sandbox files that take the place of disks and compares them
 * with what was written there. Each sector is filled with one letter, so a read from the wrong
 * offset shows at once. Failures are told apart by the library's error code, which is set to 0
 * before the calls whose code is checked.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "sandbox.hpp"
#include "velm/disk.h"
#include "vlib/error.h"

using velmtest::Sandbox;

namespace {

std::string Sector(char fill) { return std::string(512, fill); }

TEST(StorageReadOneSector, ReadsTheAddressedSectorByNameOrPath)
{
    Sandbox sb;
    sb.Write("/dev/sdq", Sector('a') + Sector('b') + Sector('c'));
    char buf[512];
    ASSERT_EQ(VELMReadOneSectorFromDev("sdq", 0, buf), 0);
    EXPECT_EQ(std::string(buf, 512), Sector('a'));
    ASSERT_EQ(VELMReadOneSectorFromDev("/dev/sdq", 2, buf), 0);
    EXPECT_EQ(std::string(buf, 512), Sector('c'));
}

TEST(StorageReadOneSector, SectorsBeyondFourGiBAreReadWhereTheyAre)
{
    Sandbox sb;
    sb.Write("/dev/sdq", "");
    // 8388608 sectors of 512 bytes are exactly 4 GiB, so the offset is 4 GiB and 1536 bytes. Cut
    // to 32 bits it would be 1536, the start of sector 3.
    const uint32_t sector = 8388608u + 3u;  // byte offset needs more than 32 bits
    int fd = open(sb.Path("/dev/sdq").c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    std::string mark = Sector('z');
    ASSERT_EQ(pwrite(fd, mark.data(), 512, (off_t)sector * 512), 512);
    // A decoy at sector 3: a read with a cut offset would return w instead of z.
    ASSERT_EQ(pwrite(fd, Sector('w').data(), 512, 3 * 512), 512);
    close(fd);
    char buf[512];
    ASSERT_EQ(VELMReadOneSectorFromDev("sdq", sector, buf), 0);
    EXPECT_EQ(std::string(buf, 512), mark);
}

TEST(StorageReadOneSector, FailuresSetTheirCodes)
{
    Sandbox sb;
    // Sector 1 holds only 5 bytes, so reading it comes up short, which must count as a failure.
    sb.Write("/dev/sdq", Sector('a') + "short");
    velmtest::LogCapture log;
    char buf[512];
    VLIBCErrSet(0);
    EXPECT_EQ(VELMReadOneSectorFromDev("sdq", 1, buf), -1);
    EXPECT_EQ(VLIBCErrGet(), 0x6C00);
    EXPECT_TRUE(log.Contains("VELMReadOneSectorFromDev("));
    EXPECT_TRUE(log.Contains("failed to read device [/dev/sdq]"));
    VLIBCErrSet(0);
    EXPECT_EQ(VELMReadOneSectorFromDev("sdmissing", 0, buf), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_OPEN);
    EXPECT_TRUE(log.Contains("failed to open device [/dev/sdmissing]"));
    VLIBCErrSet(0);
    EXPECT_EQ(VELMReadOneSectorFromDev(nullptr, 0, buf), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
    EXPECT_EQ(VELMReadOneSectorFromDev("sdq", 0, nullptr), -1);
}

}  // namespace
