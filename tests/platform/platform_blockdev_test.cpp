/*
 * Checks how the block device size calls answer for a regular file used as a disk, for a character
 * device, for a bad descriptor and for a null result pointer. PLATStatfs is checked alongside
 * them, on a missing path and on /proc.
 */
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "platform/blockdev.h"
#include "sandbox.hpp"

namespace {

TEST(PlatformBlockDev, RegularFileStandsInForADisk)
{
    velmtest::Sandbox sb;
    const off_t size = 3 * 512 + 100;  // a partial sector does not count as a sector
    sb.Write("/dev/sdq", std::string((size_t)size, 'x'));
    int fd = open(sb.Path("/dev/sdq").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    uint64_t bytes = 0;
    unsigned long sectors = 0;
    ASSERT_EQ(PLATBlockDevSize64(fd, &bytes), 0);
    EXPECT_EQ(bytes, (uint64_t)size);
    ASSERT_EQ(PLATBlockDevSectors(fd, &sectors), 0);
    // The size is 1636 bytes, and 1636 / 512 leaves three whole sectors with 100 bytes over.
    EXPECT_EQ(sectors, 3u);
    close(fd);
}

TEST(PlatformBlockDev, OtherFilesAreNoDisks)
{
    int fd = open("/dev/null", O_RDONLY);
    ASSERT_GE(fd, 0);
    // Starting from 7 rather than 0 shows that a refused call leaves the caller's value untouched.
    uint64_t bytes = 7;
    unsigned long sectors = 7;
    EXPECT_EQ(PLATBlockDevSize64(fd, &bytes), -1);
    EXPECT_EQ(PLATBlockDevSectors(fd, &sectors), -1);
    EXPECT_EQ(bytes, 7u);
    EXPECT_EQ(sectors, 7u);
    close(fd);
    EXPECT_EQ(PLATBlockDevSize64(-1, &bytes), -1);
    EXPECT_EQ(errno, EBADF);
    EXPECT_EQ(PLATBlockDevSize64(0, nullptr), -1);
    struct statfs st;
    EXPECT_EQ(PLATStatfs("/nonexistent-velm-path", &st), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(PLATStatfs("/proc", &st), 0);
}

}  // namespace
