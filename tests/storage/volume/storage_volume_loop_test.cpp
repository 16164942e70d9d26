// A real ext4 file system on a loop device as the mount point of a USB volume: the mount
// view of the sandbox names /dev/sdq1, sizes and writability come from the kernel's statfs.
#include <gtest/gtest.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "extdisk/extdisk_int.hpp"
#include "loop_device.hpp"
#include "sandbox.hpp"
#include "share_standin.hpp"
#include "velm/fs.h"
#include "velm/volume.h"

namespace {

TEST(VolumeLoopIntegration, UsbVolumeOnARealFileSystem)
{
    velmtest::Sandbox sb;
    // 32 << 20 is 33554432 bytes, or 32 MiB.
    const unsigned long long imageBytes = 32ull << 20;
    sb.Mkdir("/images");
    sb.Mkdir("/volumeUSB1/usbshare1-1");
    std::string mnt = sb.Path("/volumeUSB1/usbshare1-1");
    // Declared after the sandbox and so destroyed before it, while the directories of the image
    // and the mount point still exist.
    velmtest::Loop loop;
    std::string why;
    // Where the image cannot be mounted the test is skipped with the reason, not failed.
    if (!velmtest::MountExt4Image(sb.Path("/images/usb.img"), imageBytes, mnt, loop, why))
        GTEST_SKIP() << why;
    velm::ExtDiskPortMasksReset();
    velmtest::ShareStandin::Reset();
    // 0x10000 is bit 16, the port of sdq.
    sb.Write("/etc.defaults/velminfo.conf", "usbportcfg=\"0x10000\"\n");
    sb.Write("/dev/sdq", std::string(4096, '\0'));
    sb.Write("/proc/mounts", "/dev/sdq1 /volumeUSB1/usbshare1-1 ext4 rw,relatime 0 0\n");
    struct statfs st;
    ASSERT_EQ(statfs(mnt.c_str(), &st), 0);
    const unsigned long long mib = 1ull << 20;

    EXT_VOL_INFO vol;
    ASSERT_EQ(VELMDiskUSBDevGetVolInfo("sdq", &vol), 0);
    EXPECT_STREQ(vol.szMountPath, "/volumeUSB1/usbshare1-1");
    // Sizes in MB are rounded up: 30.5 MiB would count as 31. Used space is the total less
    // f_bavail, so blocks reserved for root count as used.
    EXPECT_EQ(vol.ullTotalMB, ((unsigned long long)st.f_blocks * st.f_bsize + mib - 1) / mib);
    EXPECT_EQ(vol.ullTotalMB - vol.ullUsedMB, ((unsigned long long)st.f_bavail * st.f_bsize + mib - 1) / mib);
    // File system overhead may shrink the total but never raise it above the 32 MiB of the image.
    EXPECT_LT(vol.ullTotalMB, imageBytes / mib + 1);

    VELMVOLINFOLIST node{};
    ASSERT_EQ(VELMMountVolInfoGet("/volumeUSB1/usbshare1-1/photos", &node), 0);
    EXPECT_STREQ(node.szDevice, "/dev/sdq1");
    EXPECT_EQ(node.volType, VOLUME_TYPE_USB);
    EXPECT_EQ(node.fsType, FS_TYPE_EXT4);
    EXPECT_EQ(node.ullTotalBytes, (unsigned long long)st.f_blocks * st.f_bsize);
    EXPECT_EQ(node.ullAvailBytes, (unsigned long long)st.f_bavail * st.f_bsize);
    EXPECT_EQ(VELMVolumeIsWritable("/volumeUSB1/usbshare1-1/photos"), 1);
    // The real mount stays as it was; changing rw to ro in the sandbox's table alone turns the
    // answer from 1 to 0.
    sb.Write("/proc/mounts", "/dev/sdq1 /volumeUSB1/usbshare1-1 ext4 ro,relatime 0 0\n");
    EXPECT_EQ(VELMVolumeIsWritable("/volumeUSB1/usbshare1-1/photos"), 0);
    velm::ExtDiskPortMasksReset();
    velmtest::ShareStandin::Reset();
}

}  // namespace
