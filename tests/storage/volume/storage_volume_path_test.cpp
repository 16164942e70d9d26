/*
 * Checks the two functions that take a volume path apart by its text, using tables of paths and
 * expected results. VELMVolumePathTypeGet looks at the first path component and yields a number
 * and a type, while VELMVolumePathParse cuts the path to the volume root, which for USB and eSATA
 * includes the share folder. They disagree on purpose in places: "/volume" has a type but no root,
 * and "/volume2.snap_3" has a root but no type. Outputs and the error code are preset to marks, so
 * the tests also show what a failed call leaves untouched.
 */
#include <gtest/gtest.h>

#include <string>

#include "velm/volume.h"
#include "vlib/error.h"

namespace {

// A result of 1 means the path is a volume path, 0 that it is not; num and type are -7 where the
// call must not write them.
struct TypeCase {
    const char *path;
    int result;
    int num;
    int type;
};

// A missing number reads as 0, as in "/volume" and "/volumeSATA/...", and anything after the
// digits other than a slash or the end rules the path out. The share folder is not examined:
// "/volumeUSB1/usbshare1" passes here but fails to parse below.
const TypeCase kTypeCases[] = {
    {"/volume1/photo/a.jpg", 1, 1, VOLUME_TYPE_INTERNAL},
    {"/volume1", 1, 1, VOLUME_TYPE_INTERNAL},
    {"/volume12/x", 1, 12, VOLUME_TYPE_INTERNAL},
    {"/volume", 1, 0, VOLUME_TYPE_INTERNAL},
    {"/volumeX4/share", 1, 4, VOLUME_TYPE_INTERNALX},
    {"/volumeUSB1/usbshare1", 1, 1, VOLUME_TYPE_USB},
    {"/volumeSATA/satashare1-1/x", 1, 0, VOLUME_TYPE_SATA},
    {"/volumeSATA2/satashare", 1, 2, VOLUME_TYPE_SATA},
    {"/volume2.snap_3/x", 0, -7, -7},
    {"/volume1abc/x", 0, -7, -7},
    {"/volumes/x", 0, -7, -7},
    {"/volumeXa", 0, -7, -7},
    {"/home/x", 0, -7, -7},
    // A leading zero would read as another volume's number.
    {"/volume01/x", 0, -7, -7},
    {"/volumeX007", 0, -7, -7},
    {"/volume0", 1, 0, VOLUME_TYPE_INTERNAL},
};

TEST(StorageVolumePathTypeGet, ClassifiesByPrefixAndNumber)
{
    for (const TypeCase &c : kTypeCases) {
        // Preset to a value no path yields, so that a write on a refused path would show.
        VOLUME_ID id{-7, -7};
        EXPECT_EQ(VELMVolumePathTypeGet(c.path, &id), c.result) << c.path;
        EXPECT_EQ(id.volNum, c.num) << c.path;
        EXPECT_EQ(id.volType, c.type) << c.path;
    }
}

TEST(StorageVolumePathTypeGet, MissingArgumentIsBadParameter)
{
    VOLUME_ID id;
    VLIBCErrSet(0);
    EXPECT_EQ(VELMVolumePathTypeGet(nullptr, &id), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
    // Cleared again, or the code of the first call would satisfy the second check.
    VLIBCErrSet(0);
    EXPECT_EQ(VELMVolumePathTypeGet("/volume1", nullptr), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
}

struct ParseCase {
    const char *path;
    const char *root;  // nullptr: no volume
    int type;
};

// An external root is the volume folder plus a share folder, either the bare word or word, number,
// dash, number. "/volumeUSB1/usbshare1-2/dir" gives "/volumeUSB1/usbshare1-2"; "usbshare1" lacks
// the second number, and "/volumeUSB1" lacks the folder altogether. Internal roots may carry a
// ".snap_" suffix with a number, which stays part of the root.
const ParseCase kParseCases[] = {
    {"/volume1/photo/a.jpg", "/volume1", VOLUME_TYPE_INTERNAL},
    {"/volume1", "/volume1", VOLUME_TYPE_INTERNAL},
    {"/volume10/x", "/volume10", VOLUME_TYPE_INTERNAL},
    {"/volume2.snap_3/x", "/volume2.snap_3", VOLUME_TYPE_INTERNAL},
    {"/volume2.snap_3", "/volume2.snap_3", VOLUME_TYPE_INTERNAL},
    {"/volumeX4/share", "/volumeX4", VOLUME_TYPE_INTERNALX},
    {"/volumeUSB1/usbshare1-2/dir", "/volumeUSB1/usbshare1-2", VOLUME_TYPE_USB},
    {"/volumeUSB1/usbshare/dir", "/volumeUSB1/usbshare", VOLUME_TYPE_USB},
    {"/volumeUSB1/usbshare", "/volumeUSB1/usbshare", VOLUME_TYPE_USB},
    {"/volumeSATA3/satashare2-1", "/volumeSATA3/satashare2-1", VOLUME_TYPE_SATA},
    {"/volumeSATA3/satashare/a", "/volumeSATA3/satashare", VOLUME_TYPE_SATA},
    {"/volumeSATA/satashare1-1/x", "/volumeSATA/satashare1-1", VOLUME_TYPE_SATA},
    {"/volumeSATA/satashare", "/volumeSATA/satashare", VOLUME_TYPE_SATA},
    // Numbers and share words are whole path components.
    {"/volume1abc/x", nullptr, 0},
    {"/volume1.snap_2x/y", nullptr, 0},
    {"/volumeUSB1/usbshare1/dir", nullptr, 0},
    {"/volumeUSB1/usbshare1-2x/dir", nullptr, 0},
    {"/volumeUSB1/usbsharex", nullptr, 0},
    {"/volumeSATA/satashare1/x", nullptr, 0},
    {"/volumeSATA/satasharex", nullptr, 0},
    {"/volumeUSB1", nullptr, 0},
    {"/volume-1/x", nullptr, 0},
    {"/home/x", nullptr, 0},
    {"/volume", nullptr, 0},
    // A number with a leading zero names another folder than the volume it would fold to.
    {"/volume01/x", nullptr, 0},
    {"/volume1.snap_02/x", nullptr, 0},
    {"/volumeX01", nullptr, 0},
    {"/volumeUSB01/usbshare", nullptr, 0},
    {"/volumeUSB1/usbshare01-1/d", nullptr, 0},
    {"/volumeSATA/satashare1-01", nullptr, 0},
    {"/volume0/x", "/volume0", VOLUME_TYPE_INTERNAL},
};

TEST(StorageVolumePathParse, ReducesToTheVolumeRoot)
{
    for (const ParseCase &c : kParseCases) {
        VOLUME_PATH_INFO info{};
        // A mark that must survive a refused path: the -1 is an ordinary answer there, and an
        // older error code is not overwritten.
        VLIBCErrSetEx(0x1234, "mark", 1);
        int ret = VELMVolumePathParse(c.path, &info);
        if (c.root) {
            EXPECT_EQ(ret, 0) << c.path;
            EXPECT_STREQ(info.szVolPath, c.root) << c.path;
            EXPECT_EQ(info.volType, c.type) << c.path;
        } else {
            EXPECT_EQ(ret, -1) << c.path;
            EXPECT_STREQ(info.szVolPath, "") << c.path;
            EXPECT_EQ(VLIBCErrGet(), 0x1234) << c.path;  // no error code for a non-volume path
        }
    }
}

TEST(StorageVolumePathParse, MissingArgumentIsBadParameter)
{
    VOLUME_PATH_INFO info{};
    VLIBCErrSet(0);
    EXPECT_EQ(VELMVolumePathParse(nullptr, &info), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
    VLIBCErrSet(0);
    EXPECT_EQ(VELMVolumePathParse("/volume1", nullptr), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
}

}  // namespace
