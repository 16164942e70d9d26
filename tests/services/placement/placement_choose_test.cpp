// Choosing the volume of a service's data, finding data already placed, the data folder
// texts, the room test and the folder-empty test.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <string>

#include "case_name.hpp"
#include "fd_limit.hpp"
#include "placement_fixture.hpp"
#include "sized_mount.hpp"
#include "velm/fs.h"
#include "velm/space.h"

namespace {

using placementtest::Placement;
using velmtest::ShareTemplate;

// Finds the volume that holds a service's data or picks one for it, then tests the room and
// emptiness of folders, over the two sandbox volumes of the base fixture. Search and Decide turn a
// call into one text: the volume when it returns 1, otherwise the code in angle brackets, such as
// "<0>". Without a list the calls look at the fixture's own volumes, so tests steer them by
// rewriting the mount view, arrays or space map between calls. Where an error code is checked, it
// is often set to 0 first, so that an earlier failure cannot satisfy the check.
class Choose : public Placement {
protected:
    /* A node of a caller's volume list. */
    static VELMVOLINFOLIST Node(const char *mount, int type, int fsType, int writable = 1)
    {
        // Zeroing leaves pNext null, so a node is a complete list of one until a test links
        // another to it.
        VELMVOLINFOLIST n{};
        snprintf(n.szMountPath, sizeof(n.szMountPath), "%s", mount);
        n.volType = type;
        n.fsType = fsType;
        n.mounted = 1;
        n.writable = writable;
        return n;
    }
    std::string Decide(const VELM_SERVICE_INFO &info, const VELMVOLINFOLIST *list = nullptr, int *rc = nullptr)
    {
        // The filler would show up as the result if the call returned 1 without writing a volume.
        char buf[52] = "unset";
        int r = VELMServiceNewVolumeDecide(list, &info, buf, sizeof(buf));
        if (rc)
            *rc = r;
        return r == 1 ? std::string(buf) : "<" + std::to_string(r) + ">";
    }
    std::string Search(const VELM_SERVICE_INFO &info, const VELMVOLINFOLIST *list = nullptr)
    {
        char buf[52] = "unset";
        int r = VELMServiceDataSearch(list, &info, buf, sizeof(buf));
        return r == 1 ? std::string(buf) : "<" + std::to_string(r) + ">";
    }
};

TEST_F(Choose, DataFolderTextsByKind)
{
    struct Case {
        int id;
        const char *text;
    } cases[] = {{VELM_SERVICE_DOWNLOAD, "@download"}, {VELM_SERVICE_PHOTO, "photo"},
                 {VELM_SERVICE_MYSQL, "@database/mysql"}, {VELM_SERVICE_PRINTER, "@spool"}};
    for (const Case &c : cases) {
        VELM_SERVICE_INFO info = Row(c.id);
        char buf[64];
        EXPECT_EQ(VELMServiceDataPathGet(&info, buf, sizeof(buf)), 0) << c.text;
        EXPECT_STREQ(buf, c.text);
    }
    VELM_SERVICE_INFO info = Row(VELM_SERVICE_DOWNLOAD);
    char buf[16] = "junk";
    // "@download" has 9 characters and needs 10 bytes with its terminator. A size of 9 therefore
    // returns 10 and clears the buffer, while exactly 10 succeeds.
    EXPECT_EQ(VELMServiceDataPathGet(&info, buf, 9), 10) << "the size the text needs";
    EXPECT_EQ(VLIBCErrGet(), 0x0200);
    EXPECT_STREQ(buf, "") << "never a cut text";
    EXPECT_EQ(VELMServiceDataPathGet(&info, buf, 10), 0);
    info.dataKind = 3;
    EXPECT_EQ(VELMServiceDataPathGet(&info, buf, sizeof(buf)), -1);
    EXPECT_TRUE(log.Contains("Unknown share type [3]")) << log.All();
    VLIBCErrSet(0);
    EXPECT_EQ(VELMServiceDataPathGet(nullptr, buf, sizeof(buf)), -1);
    EXPECT_EQ(VLIBCErrGet(), 0x0D00);
    EXPECT_EQ(VELMServiceDataPathGet(&info, nullptr, 8), -1);
    EXPECT_EQ(VELMServiceDataPathGet(&info, buf, 0), -1);
}

TEST_F(Choose, VolumeOfAShareIsTheParentOfItsPath)
{
    ASSERT_EQ(SetAndDump(ShareTemplate("photo", "/volume2/photo")), 0);
    char buf[52] = "x";
    // The share was stored as "photo", so this also shows that the lookup ignores case.
    EXPECT_EQ(VELMServiceVolumeGetByShare("Photo", buf, sizeof(buf)), 1);
    EXPECT_STREQ(buf, "/volume2");
    EXPECT_EQ(VELMServiceVolumeGetByShare("video", buf, sizeof(buf)), 0);
    EXPECT_STREQ(buf, "");
    strcpy(buf, "x");
    EXPECT_EQ(VELMServiceVolumeGetByShare("photo", buf, 8), -1) << "\"/volume2\" needs 9 bytes";
    EXPECT_EQ(VLIBCErrGet(), 0xC300);
    EXPECT_STREQ(buf, "");
    // A missing name is a bad argument and gives -1, unlike an unknown share, which gives 0.
    for (const char *bad : {(const char *)nullptr, ""}) {
        VLIBCErrSet(0);
        EXPECT_EQ(VELMServiceVolumeGetByShare(bad, buf, sizeof(buf)), -1);
        EXPECT_EQ(VLIBCErrGet(), 0x0D00);
    }
    EXPECT_EQ(VELMServiceVolumeGetByShare("photo", nullptr, 9), -1);
    EXPECT_EQ(VELMServiceVolumeGetByShare("photo", buf, 0), -1);
}

TEST_F(Choose, SearchFindsTheFirstUsableVolumeHoldingTheFolder)
{
    VELM_SERVICE_INFO download = Row(VELM_SERVICE_DOWNLOAD);
    VELM_SERVICE_INFO mysql = Row(VELM_SERVICE_MYSQL);
    EXPECT_EQ(Search(download), "<0>");
    // A plain file with the folder's name does not count, so the search passes over /volume1 and
    // goes on to /volume2.
    box.Write("/volume1/@download", "a file, not the folder");
    box.Mkdir("/volume2/@download");
    box.Mkdir("/volume1/@database/mysql");
    EXPECT_EQ(Search(download), "/volume2");
    EXPECT_EQ(Search(mysql), "/volume1");
    Mounts("ro", "rw");
    EXPECT_EQ(Search(mysql), "<0>") << "a read-only volume holds nothing usable";
    Mounts("rw", "");
    EXPECT_EQ(Search(download), "<0>") << "an unmounted volume";
    // /volume2 is still absent from the mount view here. The photo data is found all the same,
    // since the path of its share decides.
    ASSERT_EQ(SetAndDump(ShareTemplate("Photo", "/volume2/Photo")), 0);
    VELM_SERVICE_INFO photo = Row(VELM_SERVICE_PHOTO);
    EXPECT_EQ(Search(photo), "/volume2") << "a shared folder is found through its share";
}

TEST_F(Choose, SearchHonoursKindsFileSystemsAndAGivenList)
{
    box.Mkdir("/volume1/@download");
    box.Mkdir("/volume2/@download");
    VELM_SERVICE_INFO download = Row(VELM_SERVICE_DOWNLOAD);
    // As a mask, fsExclusions has one bit for each file system code; both volumes are ext4, so
    // setting that bit leaves nothing to find.
    download.fsExclusions = 1 << FS_TYPE_EXT4;
    EXPECT_EQ(Search(download), "<0>") << "ext4 refused";
    download.fsExclusions = 503;  // only code 3
    EXPECT_EQ(Search(download), "/volume1");
    download.volumeKinds = VELM_SERVICE_VOL_USB;
    EXPECT_EQ(Search(download), "<0>") << "internal volumes not allowed";
    // A fresh copy of the row drops the changed exclusions and volume kinds, so that only the
    // given list affects the next results.
    download = Row(VELM_SERVICE_DOWNLOAD);
    VELMVOLINFOLIST v2 = Node("/volume2", VOLUME_TYPE_INTERNAL, FS_TYPE_EXT4);
    EXPECT_EQ(Search(download, &v2), "/volume2") << "only the given list is walked";
    // The mount view still has /volume2 read-write, so it is the node's own writable flag that
    // rules it out.
    VELMVOLINFOLIST ro = Node("/volume2", VOLUME_TYPE_INTERNAL, FS_TYPE_EXT4, 0);
    EXPECT_EQ(Search(download, &ro), "<0>");
}

TEST_F(Choose, SearchRefusesBadRecords)
{
    VELM_SERVICE_INFO info = Row(VELM_SERVICE_DOWNLOAD);
    char buf[52];
    EXPECT_EQ(VELMServiceDataSearch(nullptr, nullptr, buf, sizeof(buf)), -1);
    EXPECT_EQ(VLIBCErrGet(), 0x0D00);
    VLIBCErrSet(0);
    EXPECT_EQ(VELMServiceDataSearch(nullptr, &info, nullptr, 52), -1);
    EXPECT_EQ(VLIBCErrGet(), 0x0D00);
    EXPECT_EQ(VELMServiceDataSearch(nullptr, &info, buf, 0), -1);
    info.dataKind = 7;
    VLIBCErrSet(0);
    EXPECT_EQ(VELMServiceDataSearch(nullptr, &info, buf, sizeof(buf)), -1);
    EXPECT_EQ(VLIBCErrGet(), 0x0D00);
    EXPECT_TRUE(log.Contains("Bad Share type 7 for service: share name = download")) << log.All();
    // This kind of data is looked up by share name, so an empty name leaves nothing to search with
    // and is refused as a bad argument.
    info = Row(VELM_SERVICE_PHOTO);
    info.szName[0] = '\0';
    VLIBCErrSet(0);
    EXPECT_EQ(VELMServiceDataSearch(nullptr, &info, buf, sizeof(buf)), -1) << "an empty share name";
    EXPECT_EQ(VLIBCErrGet(), 0x0D00);
}

TEST_F(Choose, DecidePrefersTheVolumeHoldingTheData)
{
    VELM_SERVICE_INFO mysql = Row(VELM_SERVICE_MYSQL);
    EXPECT_EQ(Decide(mysql), "/volume1") << "the first usable volume";
    // Existing data outweighs the order of the volumes: /volume1 is usable and comes first, yet
    // /volume2 is now chosen.
    box.Mkdir("/volume2/@database/mysql");
    EXPECT_EQ(Decide(mysql), "/volume2");
    // Having no usable volume is an ordinary result of 0 with its own error code, not the -1 of a
    // failed call, even though the data is still on /volume2.
    Mounts("ro", "ro");
    int rc = 9;
    EXPECT_EQ(Decide(mysql, nullptr, &rc), "<0>");
    EXPECT_EQ(VLIBCErrGet(), 0x8300) << "none mounted writable";
    Mounts("ro", "rw");
    // With the data gone, /volume2 can win only because it is writable while /volume1 is not.
    std::remove(box.Path("/volume2/@database/mysql").c_str());
    EXPECT_EQ(Decide(mysql), "/volume2");
}

TEST_F(Choose, DecideRefusesInternalVolumesOffTheInternalBays)
{
    // /volume1 lies on disks of the eSATA port: its space has no internal container type.
    Array(2, {"sde3"});
    // The model's internal ports are mask 0xf, the disks sda to sdd, and the eSATA port is 0x10,
    // the fifth disk sde. Moving md2 to sde3 thus takes /volume1 off the internal bays, and the
    // choice passes to /volume2.
    VELM_SERVICE_INFO web = Row(VELM_SERVICE_WEB);
    EXPECT_EQ(Decide(web), "/volume2");
    EXPECT_TRUE(log.Contains("Space container type is 0")) << log.All();
    Model("supportraidcross=\"yes\"\n");
    EXPECT_EQ(Decide(web), "/volume1") << "spaces may cross containers";
    Model("");
    // The map now has no space for /volume1. The list names that volume alone, so there is no
    // other to fall back on and the result is 0.
    SpaceMap({{3, 2}});
    VELMVOLINFOLIST v1 = Node("/volume1", VOLUME_TYPE_INTERNAL, FS_TYPE_EXT4);
    int rc = 9;
    EXPECT_EQ(Decide(web, &v1, &rc), "<0>");
    EXPECT_TRUE(log.Contains("Failed to get space /volume1 info")) << log.All();
}

TEST_F(Choose, DecideOnAGivenList)
{
    VELMVOLINFOLIST usb = Node("/volumeUSB1/usbshare", VOLUME_TYPE_USB, FS_TYPE_VFAT);
    VELMVOLINFOLIST iso = Node("/volumeUSB2/usbshare", VOLUME_TYPE_USB, FS_TYPE_ISO9660);
    // The ISO 9660 volume comes first in the list, so the USB volume behind it can be chosen only
    // if the first is refused.
    iso.pNext = &usb;
    VELM_SERVICE_INFO download = Row(VELM_SERVICE_DOWNLOAD);  // kinds 13
    EXPECT_EQ(Decide(download, &iso), "/volumeUSB2/usbshare") << "no exclusions: any file system";
    // The mask names ext4 only, yet any mask also shuts out ISO 9660, while VFAT passes.
    download.fsExclusions = 1 << FS_TYPE_EXT4;
    EXPECT_EQ(Decide(download, &iso), "/volumeUSB1/usbshare") << "code 7 never passes a mask";
    VELM_SERVICE_INFO web = Row(VELM_SERVICE_WEB);  // internal only
    int rc = 9;
    EXPECT_EQ(Decide(web, &iso, &rc), "<0>");
    EXPECT_EQ(VLIBCErrGet(), 0x8300);
    // The record asks for USB and excludes codes 0 to 6, but its zero id makes the call ignore
    // both fields and apply the defaults.
    VELM_SERVICE_INFO none = {};
    none.volumeKinds = VELM_SERVICE_VOL_USB;
    none.fsExclusions = 0x7f;
    snprintf(none.szName, sizeof(none.szName), "x");
    VELMVOLINFOLIST v2 = Node("/volume2", VOLUME_TYPE_INTERNAL, FS_TYPE_EXT4);
    EXPECT_EQ(Decide(none, &v2), "/volume2") << "id 0: internal volumes, nothing excluded";
}

TEST_F(Choose, DecideNeverCutsTheVolumeAndRefusesBadArguments)
{
    VELM_SERVICE_INFO web = Row(VELM_SERVICE_WEB);
    // "/volume1" takes 9 bytes with its terminator, so 8 fails and leaves an empty text, while the
    // 9 of the next buffer just suffice.
    char buf[8] = "x";
    EXPECT_EQ(VELMServiceNewVolumeDecide(nullptr, &web, buf, 8), -1);
    EXPECT_EQ(VLIBCErrGet(), 0xC300);
    EXPECT_STREQ(buf, "");
    char ok[9];
    EXPECT_EQ(VELMServiceNewVolumeGet(&web, ok, 9), 1);
    EXPECT_STREQ(ok, "/volume1");
    // A size of zero or less is a bad argument, with a code that differs from the one for a buffer
    // that is too small.
    for (int size : {0, -1}) {
        VLIBCErrSet(0);
        EXPECT_EQ(VELMServiceNewVolumeDecide(nullptr, &web, ok, size), -1);
        EXPECT_EQ(VLIBCErrGet(), 0x0D00);
    }
    EXPECT_EQ(VELMServiceNewVolumeDecide(nullptr, nullptr, ok, 9), -1);
    EXPECT_EQ(VELMServiceNewVolumeGet(&web, nullptr, 9), -1);
}

TEST_F(Choose, RoomTestMeetsTheFreeSpaceExactly)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "tmpfs mounts need the superuser";
    bool mounted = false;
    ASSERT_TRUE(velmtest::MountSizedTmpfs(box.Path("/volume2"), 1024, &mounted));
    // The limit is read back from the mounted file system, so the sizes below are exact whatever
    // it keeps for itself.
    uint64_t room = VELMFSGetFSAvailSize("/volume2");
    ASSERT_GT(room, 0u);
    box.Mkdir("/volume1/@database/mysql/db");
    box.Write("/volume1/@database/mysql/db/a", "");
    box.Write("/volume1/@download/b", "");
    // Sparse files: their size counts, no room is taken.
    ASSERT_EQ(truncate(box.Path("/volume1/@database/mysql/db/a").c_str(), (off_t)room - 10), 0);
    // The tree holds room - 10 bytes in a subfolder plus 10 here, exactly the room, which returns
    // 0. With 11 bytes it is one byte over and returns 1, so nested files must be counted too.
    box.Write("/volume1/@database/mysql/c", std::string(10, 'c'));
    EXPECT_EQ(CheckTargetFolderSize("mysql", "@database", "/volume1", "/volume2"), 0) << "exactly the room";
    box.Write("/volume1/@database/mysql/c", std::string(11, 'c'));
    EXPECT_EQ(CheckTargetFolderSize("mysql", "@database", "/volume1", "/volume2"), 1);
    ASSERT_EQ(truncate(box.Path("/volume1/@download/b").c_str(), (off_t)room + 1), 0);
    EXPECT_EQ(CheckTargetFolderSize("@download", nullptr, "/volume1", "/volume2"), 1);
    // /volume2 has no such folder, and a missing source counts as no data, which fits anywhere.
    EXPECT_EQ(CheckTargetFolderSize("@download", nullptr, "/volume2", "/volume1"), 0) << "nothing there";
    // Only a mount made by this test is undone. Detaching works even if something in it is still
    // open.
    if (mounted)
        umount2(box.Path("/volume2").c_str(), MNT_DETACH);
}

// A tree that cannot be sized is not an empty one (here a folder in it cannot be opened,
// no descriptor being left): the move would fill the new volume.
TEST_F(Choose, RoomTestFailsOnATreeThatCannotBeSized)
{
    box.Write("/volume1/@download/deep/f", "x");
    velmtest::FdLimit limit(1);  // the tree's top folder only
    ASSERT_TRUE(limit.Set());
    int rc = CheckTargetFolderSize("@download", nullptr, "/volume1", "/volume2");
    // The limit goes before the checks, so that they and the second call can open files again.
    limit.Lift();
    EXPECT_EQ(rc, -1);
    // The same tree can be sized once the limit is gone, which ties the failure to the missing
    // descriptor and not to the tree.
    EXPECT_NE(CheckTargetFolderSize("@download", nullptr, "/volume1", "/volume2"), -1) << "sized without the limit";
}

TEST_F(Choose, RoomTestRefusesMissingNames)
{
    const char *v = "/volume1";
    // Each row has one missing name, null or empty. The parent folder is null throughout and is
    // not what gets refused, as it is optional.
    struct Case {
        const char *folder, *oldVol, *newVol;
    } cases[] = {{nullptr, v, v}, {"", v, v}, {"f", nullptr, v}, {"f", "", v}, {"f", v, nullptr}, {"f", v, ""}};
    for (const Case &c : cases) {
        VLIBCErrSet(0);
        EXPECT_EQ(CheckTargetFolderSize(c.folder, nullptr, c.oldVol, c.newVol), -1);
        EXPECT_EQ(VLIBCErrGet(), 0x0D00);
    }
    EXPECT_TRUE(log.Contains("CheckTargetFolderSize(")) << log.All();
    // With "/volume1/" in front the path has 4099 characters, more than the 4096 of PATH_MAX, and
    // must be refused, not cut.
    std::string longName(4090, 'n');
    EXPECT_EQ(CheckTargetFolderSize(longName.c_str(), nullptr, v, v), -1);
    EXPECT_EQ(VLIBCErrGet(), 0xC300);
}

TEST_F(Choose, FolderEmptyTest)
{
    box.Mkdir("/volume1/empty");
    box.Write("/volume1/full/.hidden", "");
    box.Write("/volume1/file", "");
    // The result 0 means both "not empty" and "could not tell"; only the error code separates
    // them. A hidden file makes a folder non-empty with code 0, while a plain file or a missing
    // path sets 0xA100.
    struct Case {
        const char *path;
        int result, code;
    } cases[] = {{"/volume1/empty", 1, 0},       {"/volume1/full", 0, 0},  {"/volume1/file", 0, 0xA100},
                 {"/volume1/missing", 0, 0xA100}, {"", 0, 0x0D00},          {nullptr, 0, 0x0D00}};
    for (const Case &c : cases) {
        VLIBCErrSet(0);
        EXPECT_EQ(ServiceFolderIsEmpty(c.path), c.result) << (c.path ? c.path : "null");
        EXPECT_EQ(VLIBCErrGet(), c.code) << (c.path ? c.path : "null");
    }
}

}  // namespace
