// A real block device of the kernel (a loop device) seen through the sandbox's /dev:
// its size, its existence and the model read path; it answers no drive commands.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "disk_fixture.hpp"
#include "loop_device.hpp"
#include "velm/disk.h"
#include "velm/smart.h"

namespace {

using DiskLoop = disktest::DiskTest;

TEST_F(DiskLoop, SizeExistenceAndModelOfARealBlockDevice)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "loop devices need the superuser";
    if (access("/dev/loop-control", F_OK) != 0)
        GTEST_SKIP() << "no /dev/loop-control: loop devices are not available here";
    const uint64_t imageBytes = 8ull << 20;
    std::string image = sb.Path("/images/disk.img");
    std::filesystem::create_directories(sb.Path("/images"));
    {
        int fd = open(image.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, (off_t)imageBytes), 0);
        close(fd);
    }
    velmtest::Loop loop;
    std::string why;
    if (!velmtest::AttachLoop(image, loop, why))
        GTEST_SKIP() << why;
    sb.Mkdir("/dev");
    std::filesystem::create_symlink(loop.dev, sb.Path(loop.dev));
    const std::string name = loop.dev.substr(5);

    uint64_t sectors = 0;
    EXPECT_EQ(VELMDiskSizeGet(loop.dev.c_str(), &sectors), 1);
    EXPECT_EQ(sectors, imageBytes / 512);
    EXPECT_EQ(VELMDiskIsExist(loop.dev.c_str()), 1);
    uint64_t mb = 0;
    EXPECT_EQ(VELMDiskUSBGetInfo(name.c_str(), &mb), 0);
    EXPECT_EQ(mb, 8u);

    char model[64];
    velmtest::LogCapture log;
    EXPECT_EQ(VELMLnxDiskGetModel(loop.dev.c_str(), model, sizeof(model)), -1);  // loop devices have none
    EXPECT_TRUE(log.Contains("Failed to open /sys/block/" + name + "/device/model")) << log.All();
    sb.Write("/sys/block/" + name + "/device/model", "Loop Disk\n");
    ASSERT_EQ(VELMLnxDiskGetModel(loop.dev.c_str(), model, sizeof(model)), 0);
    EXPECT_STREQ(model, "Loop Disk");

    // The kernel's loop driver knows no drive commands: the reads fail, nothing else.
    uint8_t values[512];
    EXPECT_EQ(SmartDataRead(loop.dev.c_str(), values, nullptr), -1);
    int fd = open(loop.dev.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(SmartAtaCommandInterface(fd, SMART_REQ_VALUES, values), -1);
    close(fd);
}

}  // namespace
