// Volumes of USB and eSATA disks: mount table, GUID and number tables, share map and
// share stand-in of the sandbox.
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "../usb/usb_fixture.hpp"
#include "extdisk/extdisk_int.hpp"
#include "sandbox.hpp"
#include "share_standin.hpp"
#include "velm/space.h"
#include "velm/volume.h"
#include "vlib/error.h"

using velmtest::Sandbox;
using velmtest::ShareStandin;

namespace {

// A volume is put together from the mount table, the disk's GUID and number, and the share data;
// the fixture sets up all of these so that a test can ask for one disk and compare the whole
// answer.
class ExtVolume : public ::testing::Test {
protected:
    void SetUp() override
    {
        ShareStandin::Reset();
        velm::ExtDiskPortMasksReset();
        // Several lines are traps for sdq: the aufs line repeats its mount point under another
        // device, the sdq3 line has five fields instead of six, and sdqa1 merely begins with its
        // name. sdr is mounted as a whole disk, and sdt on /volumeUSB3 without a directory below.
        sb.Write("/proc/mounts", "rootfs / rootfs rw 0 0\n"
                                 "/dev/sdq1 /volumeUSB1/usbshare1-1 ext4 rw,relatime 0 0\n"
                                 "none /volumeUSB1/usbshare1-1 aufs rw 0 0\n"
                                 "/dev/sdq2 /volumeUSB1/usbshare1-2 vfat rw,corrupt 0 0\n"
                                 "/dev/sdq3 /volumeUSB1/usbshare1-3 ext4 rw 0\n"
                                 "/dev/sdqa1 /volumeUSB9/usbshare ext4 rw 0 0\n"
                                 "/dev/sdr /volumeUSB12/usbshare fuseblk rw 0 0\n"
                                 "/dev/sdt /volumeUSB3 ext4 rw 0 0\n"
                                 "/dev/sdc1 /volumeUSB4/usbshare4-1 vfat rw 0 0\n"
                                 "/dev/sds1 /volumeSATA1/satashare1-1 ext4 rw 0 0\n");
        for (const char *dir : {"/volumeUSB1/usbshare1-1", "/volumeUSB1/usbshare1-2", "/volumeUSB9/usbshare",
                                "/volumeUSB12/usbshare", "/volumeUSB3", "/volumeUSB4/usbshare4-1",
                                "/volumeSATA1/satashare1-1"})
            sb.Mkdir(dir);
        // One MiB of zeros gives a known size and no partition table, so none of these passes for
        // a backup disk. sdw gets no file on purpose.
        for (const char *dev : {"/dev/sdq", "/dev/sdr", "/dev/sds", "/dev/sdt", "/dev/sdu", "/dev/sdv", "/dev/sdc"})
            sb.Write(dev, std::string(1 << 20, '\0'));
        // These tables lead from device to GUID, and the maps below from number to GUID: sdr is
        // GUID-R and so disk 12. sdt and sdv have no GUID and thus no number.
        sb.Write("/tmp/usbguidtab", "sdq=GUID-Q\nsdr=GUID-R\nsdu=GUID-U\nsdc=GUID-C\n");
        sb.Write("/tmp/esataguidtab", "sds=GUID-S\n");
        sb.Write("/usr/velm/etc/usbno_guid.map", "1=GUID-Q\n12=GUID-R\n5=GUID-U\n4=GUID-C\n");
        sb.Write("/usr/velm/etc/esatano_guid.map", "1=GUID-S\n");
        sb.Write("/usr/velm/etc/share_right.map", "[GUID-Q|1]\n\tdisplay name=photo\n"
                                                  "\tpath=/volumeUSB1/usbshare1-1/photo\n"
                                                  "[old]\n\tguid=GUID-Q|1\n");
        VLIBCErrSet(0);
    }
    void TearDown() override
    {
        // Checked ahead of the reset, so that a share object a lookup failed to give back still
        // shows.
        EXPECT_EQ(ShareStandin::Alive(), 0);
        ShareStandin::Reset();
        velm::ExtDiskPortMasksReset();
    }
    Sandbox sb;
};

TEST_F(ExtVolume, FirstVolumeOfAUsbDisk)
{
    // sdt has no GUID and takes its 3 from the mount path, while sdu is not mounted and takes its
    // 5 from the tables. sdv has neither and counts as crashed, status 2, though its device
    // exists. An unmounted or crashed disk is still an answer: the call returns 0.
    struct Case {
        const char *disk, *mount, *share, *sharePath, *fs, *display;
        int status;
    } cases[] = {
        {"sdq", "/volumeUSB1/usbshare1-1", "photo", "/volumeUSB1/usbshare1-1/photo", "ext4", "USB Disk 1", 0},
        {"sdr", "/volumeUSB12/usbshare", "usbshare12", "/volumeUSB12/usbshare", "ntfs", "USB Disk 12", 0},
        {"sdt", "/volumeUSB3", "usbshare3", "/volumeUSB3/usbshare", "ext4", "USB Disk 3", 0},
        {"sdu", "", "", "", "", "USB Disk 5", 0},
        {"sdv", "", "", "", "", "USB Crashed disk", 2},
        {"sdw", "", "", "", "", "USB Crashed disk", 2},  // no device at all
    };
    for (const Case &c : cases) {
        EXT_VOL_INFO info;
        ASSERT_EQ(VELMDiskUSBDevGetVolInfo(c.disk, &info), 0) << c.disk;
        EXPECT_STREQ(info.szMountPath, c.mount) << c.disk;
        EXPECT_STREQ(info.szShareName, c.share) << c.disk;
        EXPECT_STREQ(info.szSharePath, c.sharePath) << c.disk;
        EXPECT_STREQ(info.szFSName, c.fs) << c.disk;
        EXPECT_STREQ(info.szDisplayName, c.display) << c.disk;
        EXPECT_EQ(info.status, c.status) << c.disk;
        if (c.mount[0]) {
            EXPECT_GT(info.ullTotalMB, 0u) << c.disk;
            EXPECT_LE(info.ullUsedMB, info.ullTotalMB) << c.disk;
        }
    }
    std::vector<std::string> calls = ShareStandin::Calls();
    ASSERT_FALSE(calls.empty());
    // sdq is the first case, so this is its lookup: the share map is asked by GUID and partition
    // number, joined with a bar.
    EXPECT_EQ(calls[0], "map GUID-Q|1");
}

TEST_F(ExtVolume, MountTableAndArguments)
{
    EXT_VOL_INFO info;
    EXPECT_EQ(VELMDiskUSBDevGetVolInfo(nullptr, &info), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
    EXPECT_EQ(VELMSataGetVolInfo("sds", nullptr), -1);
    auto parts = std::make_unique<EXT_DISK_PARTS_INFO>();
    EXPECT_EQ(VELMVolumePartsInfoGetByDev("../sdq", parts.get(), 1), -1);
    unlink(sb.Path("/proc/mounts").c_str());
    for (int (*fn)(const char *, EXT_VOL_INFO *) : {VELMDiskUSBDevGetVolInfo, VELMSataGetVolInfo}) {
        // Clearing the code makes each function set the open error itself.
        VLIBCErrSet(0);
        EXPECT_EQ(fn("sdq", &info), -1);
        EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_OPEN);
    }
    EXPECT_EQ(VELMVolumePartsInfoGetByDev("sdq", parts.get(), 1), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_OPEN);
}

TEST_F(ExtVolume, SharesAreFoundOnAnESataVolumeByWholeComponents)
{
    // The path of aaa begins with the text /volumeSATA1/satashare1-1 but goes on with a 0, so it
    // belongs to another mount point and has to be passed over.
    ShareStandin::Add("aaa", "/volumeSATA1/satashare1-10/aaa");
    ShareStandin::Add("esata", "/volumeSATA1/satashare1-1/esata");
    ShareStandin::Add("usb", "/volumeUSB1/usbshare1-1/usb");
    EXT_VOL_INFO info;
    ASSERT_EQ(VELMSataGetVolInfo("sds", &info), 0);
    EXPECT_STREQ(info.szDisplayName, "External SATA Disk");
    EXPECT_STREQ(info.szMountPath, "/volumeSATA1/satashare1-1");
    EXPECT_STREQ(info.szShareName, "esata");
    EXPECT_STREQ(info.szSharePath, "/volumeSATA1/satashare1-1/esata");
    std::vector<std::string> calls = ShareStandin::Calls();
    // The search ends at the first share that fits; usb is not fetched.
    EXPECT_EQ(calls, (std::vector<std::string>{"enum 4", "get aaa", "get esata"}));

    for (int code : {0x0400, 0x0900}) {  // a busy or missing share database: no share, no failure
        ShareStandin::FailWith(code);
        ASSERT_EQ(VELMSataGetVolInfo("sds", &info), 0);
        EXPECT_STREQ(info.szShareName, "");
        // Without a share the path falls back to the mount point.
        EXPECT_STREQ(info.szSharePath, "/volumeSATA1/satashare1-1");
    }
    ASSERT_EQ(VELMSataGetVolInfo("sdz", &info), 0);
    EXPECT_STREQ(info.szMountPath, "");
    EXPECT_EQ(info.status, 2);
}

TEST_F(ExtVolume, PartitionsOfAUsbDisk)
{
    auto p = std::make_unique<EXT_DISK_PARTS_INFO>();
    ASSERT_EQ(VELMVolumePartsInfoGetByDev("sdq", p.get(), 1), 0);
    EXPECT_EQ(p->diskNum, 1);
    EXPECT_STREQ(p->szDisplayName, "USB Disk 1");
    // The size is that of the device file, 1 << 20 bytes, not of a mounted file system.
    EXPECT_EQ(p->ullSizeMB, 1u);
    EXPECT_EQ(p->status, 0);
    ASSERT_EQ(p->numParts, 2);  // the five-field line and /dev/sdqa1 are not sdq's
    EXPECT_EQ(p->parts[0].partNo, 1);
    EXPECT_STREQ(p->parts[0].szShareName, "photo");
    EXPECT_STREQ(p->parts[0].szDisplayName, "USB Disk 1 Partition 1");
    EXPECT_EQ(p->parts[0].status, 0);
    EXPECT_EQ(p->parts[0].mounted, 1);
    EXPECT_EQ(p->parts[1].partNo, 2);
    // The share map has no entry for GUID-Q|2, so the name is the last part of the mount path.
    EXPECT_STREQ(p->parts[1].szShareName, "usbshare1-2");
    EXPECT_STREQ(p->parts[1].szSharePath, "/volumeUSB1/usbshare1-2");
    EXPECT_STREQ(p->parts[1].szFSName, "vfat");
    EXPECT_EQ(p->parts[1].status, 1);  // corrupt
    // This compares addresses: the list points into parts of the same structure, so the pointers
    // last no longer than it does, and a plain copy would still point into the original.
    EXPECT_EQ(p->rgszShareNames[1], p->parts[1].szShareName);

    ASSERT_EQ(VELMVolumePartsInfoGetByDev("sdr", p.get(), 1), 0);
    ASSERT_EQ(p->numParts, 1);
    // A disk mounted without a partition gets -1 and a display name without the word Partition.
    EXPECT_EQ(p->parts[0].partNo, -1);
    EXPECT_STREQ(p->parts[0].szDisplayName, "USB Disk 12");
    EXPECT_STREQ(p->parts[0].szShareName, "usbshare12");
    EXPECT_STREQ(p->parts[0].szFSName, "ntfs");

    ASSERT_EQ(VELMVolumePartsInfoGetByDev("sdt", p.get(), 1), 0);  // no number for sdt
    // Here the disk's number comes from the tables alone, not from the mount path as in
    // VELMDiskUSBDevGetVolInfo, so sdt has status 2 and a name ending in a blank. Its mounted
    // volume is listed all the same.
    EXPECT_EQ(p->status, 2);
    EXPECT_STREQ(p->szDisplayName, "USB Disk ");
    ASSERT_EQ(p->numParts, 1);
    EXPECT_STREQ(p->parts[0].szShareName, "usbshare3");
    EXPECT_STREQ(p->parts[0].szSharePath, "/volumeUSB3/usbshare");
    EXPECT_STREQ(p->parts[0].szDisplayName, "USB Disk ");
}

TEST_F(ExtVolume, CardReaderESataAndUnmountedBackupDisk)
{
    sb.Write("/sys/block/sdc/device/velm_cardreader", "1\n");
    auto p = std::make_unique<EXT_DISK_PARTS_INFO>();
    ASSERT_EQ(VELMVolumePartsInfoGetByDev("sdc", p.get(), 1), 0);
    // The tables give sdc number 4 and it is mounted on usbshare4-1, yet as a card reader it is
    // card 1, and its share name follows that.
    EXPECT_STREQ(p->szDisplayName, "SD Card 1");
    ASSERT_EQ(p->numParts, 1);
    EXPECT_STREQ(p->parts[0].szShareName, "sdshare1-1");
    EXPECT_STREQ(p->parts[0].szDisplayName, "SD Card 1 Partition 1");

    // The last argument is 0 for an eSATA disk and 1 for the USB disks.
    ASSERT_EQ(VELMVolumePartsInfoGetByDev("sds", p.get(), 0), 0);
    EXPECT_STREQ(p->szDisplayName, "External SATA Disk1");
    ASSERT_EQ(p->numParts, 1);
    EXPECT_STREQ(p->parts[0].szDisplayName, "External SATA Disk1 Partition 1");
    EXPECT_STREQ(p->parts[0].szShareName, "satashare1-1");

    // The image replaces the blank file of sdu, which is in no mount line: the file system name
    // then comes from partition type 0x07, and the size is the image's 16 MiB.
    velmtest::WriteDiskImage(sb, "/dev/sdu", {0x07, 16065, true, true});
    ASSERT_EQ(VELMVolumePartsInfoGetByDev("sdu", p.get(), 1), 0);
    EXPECT_EQ(p->numParts, 0);
    EXPECT_EQ(p->isBackupDisk, 1);
    EXPECT_STREQ(p->szFSName, "ntfs");
    EXPECT_EQ(p->ullSizeMB, 16u);
}

TEST(ExtVolumeTables, SataTabAndCrashedSpaces)
{
    Sandbox sb;
    EXPECT_EQ(VELMSataDevEnum(), 0);
    // A line counts when it has both a name and an equals sign; these have one or the other or
    // neither. An absent table, as above, gives 0 too.
    sb.Write("/tmp/satatab", "\n=x\nh\n");
    EXPECT_EQ(VELMSataDevEnum(), 0);
    sb.Write("/tmp/satatab", "\nsdk=1/2\n");
    EXPECT_EQ(VELMSataDevEnum(), 1);

    EXPECT_EQ(VELMSpaceIsCrashed(nullptr), 1);
    SPACE_INFO space{};
    // Degraded alone is no crash, but degraded while building is. The -1 has all bits set, so
    // testing bits first would call it crashed; the expected 0 needs that value handled before
    // them.
    struct Case {
        int flags, crashed;
    } cases[] = {{0, 0}, {SPACE_STATUS_DEGRADED, 0}, {SPACE_STATUS_CRASHED, 1}, {SPACE_STATUS_VG_BAD, 1},
                 {SPACE_STATUS_BUILDING | SPACE_STATUS_DEGRADED, 1}, {-1, 0}};
    for (const Case &c : cases) {
        space.status.flags = c.flags;
        EXPECT_EQ(VELMSpaceIsCrashed(&space), c.crashed) << c.flags;
    }
}

}  // namespace
