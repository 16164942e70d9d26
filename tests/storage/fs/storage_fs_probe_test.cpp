/*
 * Checks the probes that recognise a file system from its raw bytes, and the parsing of the mkfs
 * progress file. BuildImage composes small disk images, which the tests store as device files in a
 * sandbox and hand to the probe by device name or, with a mount table in place, by volume path.
 * Expected results pair a return value with the shared error record, so that record is cleared
 * before the calls where an untouched value matters.
 */
#include <gtest/gtest.h>

#include <string>

#include "sandbox.hpp"
#include "storage_test_util.hpp"
#include "velm/fs.h"
#include "velm/storage_err.h"
#include "vlib/error.h"

using storagetest::Image;
using velmtest::Sandbox;

namespace {

enum Kind { kExt3, kExt4, kExt3HighFeature, kHfsPlus, kHfsx, kFat };

// The ext super block starts at byte 1024, with its magic at offset 56 and the
// incompatible-feature flags at offset 96, both little-endian. The HFS signatures at byte 1024 are
// big-endian, hence the two kinds of writer.
std::string BuildImage(Kind kind)
{
    Image img(4096);
    switch (kind) {
    case kExt3:
        img.Le16(1024 + 56, 0xEF53);
        img.Le32(1024 + 96, 0x00000002);  // filetype only
        break;
    case kExt4:
        img.Le16(1024 + 56, 0xEF53);
        // 0x2C2 is 0x200 + 0x80 + 0x40 + 0x02; the extents flag is 0x40, which the ext3 image
        // lacks.
        img.Le32(1024 + 96, 0x000002C2);  // filetype, extents, flex_bg
        break;
    case kExt3HighFeature:
        // The byte that holds 0x40 here would be the extents flag if read big-endian.
        img.Le16(1024 + 56, 0xEF53);
        img.Le32(1024 + 96, 0x40000000);
        break;
    case kHfsPlus:
        // Stored as the characters "H+"; the HFSX signature below reads "HX".
        img.Be16(1024, 0x482B);
        img.Le16(1024 + 56, 0xEF53);  // the HFS signature is looked at first
        break;
    case kHfsx:
        img.Be16(1024, 0x4858);
        break;
    case kFat:
        img.Text(3, "MSDOS5.0");
        img.Le16(510, 0xAA55);
        break;
    }
    return img.Data();
}

TEST(StorageFSGetExtType, ReadsTheSuperBlockInItsByteOrder)
{
    const struct {
        Kind kind;
        int result;
        int code;  // expected error record, 0 = untouched
    } cases[] = {
        {kExt3, FS_TYPE_EXT3, 0},       {kExt4, FS_TYPE_EXT4, 0},
        {kExt3HighFeature, FS_TYPE_EXT3, 0}, {kHfsPlus, -1, 0},
        {kHfsx, -1, 0},                 {kFat, -1, VELM_ERR_NOT_EXT},
    };
    for (auto &c : cases) {
        Sandbox sb;
        sb.Write("/dev/sdz1", BuildImage(c.kind));
        // Must be reset for each case, or a code left by an earlier one would hide that the HFS
        // images set none.
        VLIBCErrSet(0);
        EXPECT_EQ(VELMFSGetExtType("/dev/sdz1"), c.result) << c.kind;
        EXPECT_EQ(VLIBCErrGet(), c.code) << c.kind;
    }
}

TEST(StorageFSGetExtType, DeviceFailuresSetTheirCodes)
{
    Sandbox sb;
    // 1100 bytes end 76 bytes into the super block: the magic at 1080 is present, but the feature
    // flags at 1120 are not, so the read has to fail.
    sb.Write("/dev/short", std::string(1100, '\0'));
    VLIBCErrSet(0);
    EXPECT_EQ(VELMFSGetExtType("/dev/short"), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_READ);
    EXPECT_EQ(VELMFSGetExtType("/dev/none"), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_OPEN);
    velmtest::LogCapture log;
    EXPECT_EQ(VELMFSGetExtType(nullptr), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
    EXPECT_TRUE(log.Contains("Invaild Argument (((void *)0) != szDevPath)=[0]"));
    log.Clear();
    EXPECT_EQ(VELMFSGetExtTypeByPath(nullptr), -1);
    EXPECT_TRUE(log.Contains("Invaild Argument (((void *)0) != szFSPath)=[0]"));
}

// The two volumes share the text "/volume1" but hold different types, so picking the wrong mount
// would show up as the wrong code.
TEST(StorageFSGetExtTypeByPath, ProbesTheDeviceMountedUnderTheVolume)
{
    Sandbox sb;
    sb.Mkdir("/volume1/share");
    sb.Mkdir("/volume10");
    sb.Write("/dev/sdz1", BuildImage(kExt3));
    sb.Write("/dev/sdz2", BuildImage(kExt4));
    storagetest::WriteMounts(sb, {{"/dev/sdz1", "/volume1", "ext3", "rw"},
                                  {"/dev/sdz2", "/volume10", "ext4", "rw"}});
    EXPECT_EQ(VELMFSGetExtTypeByPath("/volume1/share"), FS_TYPE_EXT3);
    EXPECT_EQ(VELMFSGetExtTypeByPath("/volume10"), FS_TYPE_EXT4);
    EXPECT_EQ(VELMFSGetExtTypeByPath("/volume2"), -1);
}

TEST(StorageFSReiserfsMagicCheck, LooksForTheSignatureInSector128)
{
    // Sector 128 starts at 128 * 512 = 65536, and the signature sits 52 bytes into it. Only its
    // nine characters count, so trailing text is accepted. In the last case the whole signature is
    // there, ending at byte 61 of the sector, but only 100 of 512 bytes exist and the answer is
    // still 0.
    const struct {
        std::string text;
        size_t size;
        int result;
    } cases[] = {
        {"VeLmRs2Fs", 70000, 1},
        {"VeLmRs2Fs-and-more", 70000, 1},
        {"VeLmRs2F", 70000, 0},
        {"ReIsEr2Fs", 70000, 0},
        {"VeLmRs2Fs", 65536 + 100, 0},  // sector 128 cut short
    };
    for (auto &c : cases) {
        Sandbox sb;
        Image img(c.size);
        // Limits the text to the room left in the image; the shortest image leaves 100 - 52 = 48
        // bytes.
        img.Text(65536 + 52, c.text.substr(0, std::min(c.text.size(), c.size - 65536 - 52)));
        sb.Write("/dev/sdz3", img.Data());
        EXPECT_EQ(VELMFSReiserfsMagicCheck("sdz3"), c.result) << c.text << " " << c.size;
    }
    EXPECT_EQ(VELMFSReiserfsMagicCheck(nullptr), 0);
}

TEST(StorageFSProgress, DeviceNamesAndTheCreationProgressFile)
{
    const struct {
        // Under /dev the prefix is dropped and inner slashes become dots, which yields a name
        // usable in a single file name. Elsewhere only the last component remains, with its slash.
        const char *dev, *name;
    } names[] = {{"/dev/md2", "md2"}, {"/dev/vg1/volume_1", "vg1.volume_1"}, {"/x/y/sdb", "/sdb"}};
    for (auto &n : names) {
        char name[128];
        ASSERT_EQ(FSProgressDevNameGet(n.dev, name, sizeof(name)), 0);
        EXPECT_STREQ(name, n.name);
    }

    Sandbox sb;
    uint64_t done = 1, total = 1;
    VLIBCErrSet(0);
    EXPECT_EQ(VELMFSMkfsStatusGet("/dev/vg1/volume_1", &done, &total), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_NO_FILE);
    // The total, 6 * 2^30, does not fit in 32 bits, so a narrower parse would be noticed.
    sb.Write("/tmp/mkfs.progress.vg1.volume_1", "1048576/6442450944\n");
    ASSERT_EQ(VELMFSMkfsStatusGet("/dev/vg1/volume_1", &done, &total), 0);
    EXPECT_EQ(done, 1048576u);
    EXPECT_EQ(total, 6442450944u);
    sb.Write("/tmp/mkfs.progress.md2", "starting\n");
    EXPECT_EQ(VELMFSMkfsStatusGet("/dev/md2", &done, &total), -1);
    EXPECT_EQ(VLIBCErrGet(), VELM_ERR_PARSE);
    // Text that cannot be parsed leaves the value of the previous successful call in place.
    EXPECT_EQ(done, 1048576u);
    EXPECT_EQ(VELMFSMkfsStatusGet(nullptr, &done, &total), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
}

}  // namespace
