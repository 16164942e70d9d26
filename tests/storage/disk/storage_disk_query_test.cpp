// Facts about one disk read from the kernel: existence, size in MiB, model text, SCSI
// state and the driver of its controller.
#include <gtest/gtest.h>

#include <string>

#include "disk_fixture.hpp"
#include "velm/disk.h"
#include "velm/storage_err.h"

namespace {

using DiskQuery = disktest::DiskTest;

// An empty bay and a missing device both answer 0, and only the log tells them apart; -1 is kept
// for a null path.
TEST_F(DiskQuery, ExistenceOfPresentMissingAndEmptyBays)
{
    sb.Write("/dev/sdb", std::string(1024, 'x'));
    EmptyBay("/dev/sdc");
    velmtest::LogCapture log;
    EXPECT_EQ(VELMDiskIsExist("/dev/sdb"), 1);
    EXPECT_EQ(VELMDiskIsExist("/dev/sdc"), 0);
    // Checked before the missing device is asked for, as that call does write to the log.
    EXPECT_TRUE(log.Lines().empty()) << log.All();
    EXPECT_EQ(VELMDiskIsExist("/dev/sdmissing"), 0);
    EXPECT_TRUE(log.Contains("Failed to open /dev/sdmissing"));
    EXPECT_EQ(VELMDiskIsExist(nullptr), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
}

TEST_F(DiskQuery, UsbSizeInWholeMegabytes)
{
    // 3 MiB and 4096 bytes: the part beyond the last whole MiB is dropped, giving 3.
    sb.Write("/dev/sdq", std::string((3 << 20) + 4096, 'u'));
    uint64_t mb = 99;
    ASSERT_EQ(VELMDiskUSBGetInfo("sdq", &mb), 0);
    EXPECT_EQ(mb, 3u);
    // Set back to 99 so that the 0 below proves the failed call cleared the output.
    mb = 99;
    EXPECT_EQ(VELMDiskUSBGetInfo("sdmissing", &mb), -1);
    EXPECT_EQ(VLIBCErrGet(), VELM_ERR_DISK_IO);
    EXPECT_EQ(mb, 0u);
    EXPECT_EQ(VELMDiskUSBGetInfo(nullptr, &mb), -1);
    EXPECT_EQ(VELMDiskUSBGetInfo("sdq", nullptr), -1);
}

TEST_F(DiskQuery, ModelTextWithoutItsNewline)
{
    // The device file may be empty but must be there: the model call opens it before the sysfs
    // entry, as the sdc steps below show.
    sb.Write("/dev/sdb", "");
    sb.Write("/sys/block/sdb/device/model", "WDC WD20EFRX-68E\nsecond line\n");
    char model[128];
    ASSERT_EQ(VELMLnxDiskGetModel("/dev/sdb", model, sizeof(model)), 0);
    EXPECT_STREQ(model, "WDC WD20EFRX-68E");
    // Room for three characters and the terminator. A cut model text counts as success, unlike a
    // cut partition name.
    char small[4];
    ASSERT_EQ(VELMLnxDiskGetModel("/dev/sdb", small, sizeof(small)), 0);
    EXPECT_STREQ(small, "WDC");

    velmtest::LogCapture log;
    EXPECT_EQ(VELMLnxDiskGetModel("/dev/sdc", model, sizeof(model)), -1);  // no device
    EXPECT_TRUE(log.Contains("Failed to open /dev/sdc. 2 (No such file or directory)")) << log.All();
    sb.Write("/dev/sdc", "");
    EXPECT_EQ(VELMLnxDiskGetModel("/dev/sdc", model, sizeof(model)), -1);  // no model entry
    EXPECT_TRUE(log.Contains("Failed to open /sys/block/sdc/device/model"));
    sb.Write("/sys/block/sdc/device/model", "");
    EXPECT_EQ(VELMLnxDiskGetModel("/dev/sdc", model, sizeof(model)), -1);
    EXPECT_TRUE(log.Contains("Failed get disk model"));
    EXPECT_EQ(VELMLnxDiskGetModel("/dev/sdb", model, 0), -1);
    EXPECT_EQ(VELMLnxDiskGetModel(nullptr, model, 8), -1);
    EXPECT_TRUE(log.Contains("Bad parameters."));
}

TEST_F(DiskQuery, RunningStateOfTheScsiDevice)
{
    ScsiDisk("sdb", 0, nullptr, "running\n");
    ScsiDisk("sdc", 1, nullptr, "offline\n");
    // A state that only begins like the right word does not count as running.
    ScsiDisk("sdd", 2, nullptr, "runnin");
    const struct {
        const char *path;
        int running;
    } cases[] = {
        {"/dev/sdb", 1}, {"sdb", 1}, {"x/sdb", 1}, {"/dev/sdc", 0}, {"/dev/sdd", 0},
        {"/dev/sde", 0},  // no state entry
        {"", 0},
    };
    // Only the last part of the path picks the disk, so x/sdb is running too. A missing state, an
    // empty path and null all give 0, so callers cannot tell an error from a stopped disk.
    for (const auto &c : cases)
        EXPECT_EQ(VELMDiskIsRunning(c.path), c.running) << c.path;
    EXPECT_EQ(VELMDiskIsRunning(nullptr), 0);
}

TEST_F(DiskQuery, MarvellControllerOnlyByItsWholeDriverName)
{
    // The newline is optional, but the rest must match in full. An empty proc_name is still an
    // answer, 0; only a missing one gives -1.
    const struct {
        const char *disk;
        const char *procName;
        int mv;
    } cases[] = {
        {"sda", "mvSata\n", 1},
        {"sdb", "mvSata", 1},
        {"sdc", "ahci\n", 0},
        {"sdd", "mv\n", 0},       // a cut name is another driver
        {"sde", "", 0},
        {"sdf", "mvSataX\n", 0},
    };
    int host = 0;
    // Each disk gets a host of its own, 0 to 5, and all are laid out before the first question.
    // The driver is looked up two levels above the device, from host0/target0:0:0/0:0:0:0 up to
    // host0, so a shared host would mix up the names.
    for (const auto &c : cases)
        ScsiDisk(c.disk, host++, c.procName);
    for (const auto &c : cases) {
        EXPECT_EQ(VELMDiskIsMvSocDriver(c.disk), c.mv) << c.disk;
        EXPECT_EQ(VELMDiskIsMvSocDriver((std::string("/dev/") + c.disk).c_str()), c.mv) << c.disk;
    }
    velmtest::LogCapture log;
    ScsiDisk("sdg", 9, nullptr);
    EXPECT_EQ(VELMDiskIsMvSocDriver("sdg"), -1);
    EXPECT_TRUE(log.Contains("Can't get sata chip name from pattern /sys/block/sdg/device/../../scsi*/proc_name"))
        << log.All();
    // Taken as a pattern, sd* would match all the disks made above and report the driver of one of
    // them.
    EXPECT_EQ(VELMDiskIsMvSocDriver("sd*"), -1);  // the name is no pattern
    EXPECT_EQ(VELMDiskIsMvSocDriver(nullptr), -1);
    EXPECT_TRUE(log.Contains("bad parameter"));
}

}  // namespace
