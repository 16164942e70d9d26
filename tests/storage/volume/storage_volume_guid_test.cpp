// The disk behind a USB or eSATA volume: mount table, port masks and GUID tables of the
// sandbox.
#include <gtest/gtest.h>

#include <string>

#include "extdisk/extdisk_int.hpp"
#include "sandbox.hpp"
#include "velm/volume.h"
#include "vlib/error.h"

using velmtest::Sandbox;

namespace {

// Fixture with one external disk per situation. Bit n of a port mask covers the disk with letter
// number n, counted from sda = 0: 0x1B0000 sets bits 16, 17, 19 and 20 (sdq, sdr, sdt, sdu),
// 0x40000 sets bit 18 (sds) and 0x2 sets bit 1 (sdb).
class VolumeGuid : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Drop masks derived from another test's velminfo.conf; TearDown does the same for the
        // tests that follow.
        velm::ExtDiskPortMasksReset();
        sb.Write("/proc/mounts", "rootfs / rootfs rw 0 0\n"
                                 "/dev/vg1/volume_1 /volume1 ext4 rw 0 0\n"
                                 "/dev/sdq1 /volumeUSB1/usbshare1-1 ext4 rw 0 0\n"
                                 "/dev/sdr /volumeUSB2/usbshare ext4 rw 0 0\n"
                                 "/dev/sds5 /volumeSATA1/satashare1-5 ext4 rw 0 0\n"
                                 "/dev/sdb3 /volumeUSB3/usbshare3-3 ext4 rw 0 0\n"
                                 "/dev/sdt1 /volumeUSB4 ext4 rw 0 0\n"
                                 "/dev/sdu1 /volumeUSB6/usbshare ext4 rw 0 0\n");
        for (const char *dir : {"/volume1", "/volumeUSB1/usbshare1-1", "/volumeUSB2/usbshare",
                                "/volumeSATA1/satashare1-5", "/volumeUSB3/usbshare3-3", "/volumeUSB4",
                                "/volumeUSB6/usbshare"})
            sb.Mkdir(dir);
        sb.Write("/etc.defaults/velminfo.conf", "usbportcfg=\"0x1B0000\"\nesataportcfg=\"0x40000\"\n"
                                                "internalportcfg=\"0x2\"\n");
        // sdu is on a USB port but has no row here, which is what makes /volumeUSB6 fail.
        sb.Write("/tmp/usbguidtab", "sdq=\"GUID-Q\"\nsdr=\"GUID-R\"\nsdt=\"GUID-T\"\n");
        sb.Write("/tmp/esataguidtab", "sds=\"GUID-S\"\n");
        VLIBCErrSet(0);
    }
    void TearDown() override { velm::ExtDiskPortMasksReset(); }
    Sandbox sb;
};

TEST_F(VolumeGuid, DiskAndPartitionBehindExternalVolumes)
{
    // A result of 1 means an external disk was found, 0 that the path lies on a mounted disk that
    // is not external, -1 a failure. Part 0 stands for a file system on the whole disk, as with
    // /dev/sdr. /volumeUSB3 gives 0 although its path looks like USB, because sdb is on an
    // internal port.
    struct Case {
        const char *path;
        int result;
        const char *guid;
        int part;
    } cases[] = {
        {"/volumeUSB1/usbshare1-1/photos", 1, "GUID-Q", 1},
        {"/volumeUSB2/usbshare", 1, "GUID-R", 0},
        {"/volumeSATA1/satashare1-5/x", 1, "GUID-S", 5},
        {"/volumeUSB4/usbshare/x", 1, "GUID-T", 1},
        {"/volume1/share", 0, "", -7},
        {"/volumeUSB3/usbshare3-3", 0, "", -7},
        {"/volumeUSB5/usbshare", -1, "", -7},
        {"/volumeUSB6/usbshare/a", -1, "", -7},
        {"/home/x", -1, "", -7},
    };
    for (const Case &c : cases) {
        char guid[64] = "";
        // -7 is no partition number, so finding it afterwards proves the output was left alone for
        // results 0 and -1.
        int part = -7;
        EXPECT_EQ(VELMFSExtDevGuidPartNumGet(c.path, guid, sizeof(guid), &part), c.result) << c.path;
        EXPECT_STREQ(guid, c.guid) << c.path;
        EXPECT_EQ(part, c.part) << c.path;
    }
}

TEST_F(VolumeGuid, BadArgumentsAndAGuidTooLongForTheBuffer)
{
    // "GUID-R" needs 7 bytes with its terminator, so 4 are too few.
    char guid[4];
    int part;
    EXPECT_EQ(VELMFSExtDevGuidPartNumGet(nullptr, guid, sizeof(guid), &part), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
    EXPECT_EQ(VELMFSExtDevGuidPartNumGet("/volumeUSB2/usbshare", guid, 0, &part), -1);
    EXPECT_EQ(VELMFSExtDevGuidPartNumGet("/volumeUSB2/usbshare", nullptr, 4, &part), -1);
    EXPECT_EQ(VELMFSExtDevGuidPartNumGet("/volumeUSB2/usbshare", guid, 4, nullptr), -1);
    // The one call here with valid arguments: it gets as far as the GUID and fails on its length,
    // hence a different error code.
    EXPECT_EQ(VELMFSExtDevGuidPartNumGet("/volumeUSB2/usbshare", guid, sizeof(guid), &part), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BUFFER_SMALL);
}

}  // namespace
