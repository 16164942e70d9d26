/*
 * Checks the mount-table and statfs queries of velm/fs.h against a sandbox whose mount table each
 * test writes itself. Symbolic links from sandbox directories to the host's /dev/shm and /proc
 * give statfs real file systems to answer for, so the machine must provide both. StorageFSInfo
 * shares one such layout among its tests, while the others build their own or leave the table out
 * to provoke failures. Error codes land in one shared record, which is why it is set to 0 ahead of
 * the first failing call whose code is read.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "sandbox.hpp"
#include "storage_test_util.hpp"
#include "velm/fs.h"
#include "velm/storage_err.h"
#include "vlib/error.h"
#include "vlib/szlist.h"

using storagetest::Mount;
using storagetest::WriteMounts;
using velmtest::Sandbox;

namespace {

// Copies the strings, so the result outlives the list and gtest can compare and print contents and
// order in one step.
std::vector<std::string> Items(const VLIB_SZLIST *list)
{
    std::vector<std::string> out;
    for (int i = 0; i < list->nItem; ++i)
        out.push_back(VLIBCSzListGet(list, i));
    return out;
}

// Creates the parent directories first, since the link cannot be made without them. The target is
// not mapped into the sandbox: "/dev/shm" means the host's directory, and a caller that wants a
// sandbox target must pass it through sb.Path() itself.
void Link(const Sandbox &sb, const std::string &abs, const std::string &target)
{
    std::filesystem::create_directories(std::filesystem::path(sb.Path(abs)).parent_path());
    std::filesystem::create_directory_symlink(target, sb.Path(abs));
}

// Results are expected in the order of these rows. The aufs row would fit the "/volume" prefix and
// the rw flag, yet no expected list contains it.
const std::vector<Mount> kVolumes = {
    {"/dev/md0", "/", "ext4", "rw,relatime"},
    {"none", "/volume9", "aufs", "rw"},
    {"/dev/vg1/volume_1", "/volume1", "ext4", "rw,noatime"},
    {"/dev/md3", "/volume2", "ext3", "ro,noatime"},
    {"/dev/sdq1", "/volumeUSB1/usbshare", "vfat", "ro"},
    {"/dev/sdr1", "/volumeSATA1/satashare", "ntfs", "rw"},
    {"proc", "/proc", "proc", "rw"},
};

TEST(StorageFSPathEnum, ListsMountPointsByPrefixAndAccess)
{
    // The prefix is compared as plain text, not by path component: "/volume" also selects
    // "/volumeUSB1/usbshare". Setting both flags gives the union of the rw and ro mounts, and a
    // null prefix leaves only the access test. The last case passes no filter at all, which adds
    // "/" and "/proc" but still not the aufs mount.
    const struct {
        const char *prefix;
        int flags;
        bool noFilter;
        std::vector<std::string> want;
    } cases[] = {
        {"/volume", FS_PATH_FILTER_RW, false, {"/volume1", "/volumeSATA1/satashare"}},
        {"/volume", FS_PATH_FILTER_RO, false, {"/volume2", "/volumeUSB1/usbshare"}},
        {"/volume", FS_PATH_FILTER_RW | FS_PATH_FILTER_RO, false,
         {"/volume1", "/volume2", "/volumeUSB1/usbshare", "/volumeSATA1/satashare"}},
        {nullptr, FS_PATH_FILTER_RO, false, {"/volume2", "/volumeUSB1/usbshare"}},
        {nullptr, 0, true,
         {"/", "/volume1", "/volume2", "/volumeUSB1/usbshare", "/volumeSATA1/satashare", "/proc"}},
    };
    Sandbox sb;
    WriteMounts(sb, kVolumes);
    for (auto &c : cases) {
        VLIB_SZLIST *list = VLIBCSzListAlloc(512);
        // An entry that is already in the list must survive in front, which proves that the
        // enumeration appends instead of starting over.
        ASSERT_EQ(VLIBCSzListPush(&list, "kept"), 0);
        FS_PATH_FILTER filter{c.prefix, c.flags};
        ASSERT_EQ(VELMFSPathEnum(c.noFilter ? nullptr : &filter, &list), 0);
        std::vector<std::string> want = c.want;
        want.insert(want.begin(), "kept");
        EXPECT_EQ(Items(list), want) << (c.prefix ? c.prefix : "(none)") << " " << c.flags;
        VLIBCSzListFree(list);
    }
}

// The first two calls run before a mount table exists. It is written afterwards so that the last
// failure can only come from the null list.
TEST(StorageFSPathEnum, FailsWithoutListOrMountTable)
{
    Sandbox sb;
    VLIB_SZLIST *list = VLIBCSzListAlloc(512);
    EXPECT_EQ(VELMFSPathEnum(nullptr, &list), -1);
    EXPECT_EQ(VELMFSPathEnum(nullptr, nullptr), -1);
    VLIB_SZLIST *none = nullptr;
    WriteMounts(sb, kVolumes);
    EXPECT_EQ(VELMFSPathEnum(nullptr, &none), -1);
    VLIBCSzListFree(list);
}

// A mount at or below the path counts, one above it does not. "/volume10" does not match
// "/volume1" because the character after the common text is '0' and not a slash, whereas a
// trailing slash on the argument makes no difference.
TEST(StorageFSHasMountPoint, MatchesWholeComponents)
{
    const struct {
        std::vector<Mount> mounts;
        const char *path;
        int result;
    } cases[] = {
        {{{"/dev/a", "/volume1", "ext4", "rw"}}, "/volume1/", 1},
        {{{"/dev/a", "/volume1", "ext4", "rw"}}, "/volume1", 1},
        {{{"/dev/a", "/volume10", "ext4", "rw"}}, "/volume1", 0},
        {{{"/dev/a", "/volume1/usb/x", "vfat", "rw"}}, "/volume1/usb", 1},
        {{{"/dev/a", "/volume1", "ext4", "rw"}}, "/volume1/usb", 0},
        {{{"/dev/a", "/volume1", "ext4", "rw"}}, "/", 1},
        {{{"none", "/volume1", "aufs", "rw"}}, "/volume1", 0},
    };
    for (auto &c : cases) {
        Sandbox sb;
        WriteMounts(sb, c.mounts);
        EXPECT_EQ(VELMFSHasMountPoint(c.path), c.result) << c.path << " " << c.mounts[0].dir;
    }
    // This sandbox gets no mount table, so the answer must be -1 with an error code and not 0,
    // which means that the table was read and nothing matched.
    Sandbox sb;
    VLIBCErrSet(0);
    EXPECT_EQ(VELMFSHasMountPoint("/volume1"), -1);
    EXPECT_EQ(VLIBCErrGet(), VELM_ERR_MOUNT_LIST);
    EXPECT_EQ(VELMFSHasMountPoint(nullptr), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
}

class StorageFSInfo : public ::testing::Test {
protected:
    void SetUp() override
    {
        sb_.Mkdir("/volume1");
        sb_.Mkdir("/volume3");
        Link(sb_, "/volume2", "/dev/shm");  // a tmpfs
        Link(sb_, "/volume4", "/proc");     // a file system without a code
        // Two rows name /volume1, and the tests expect the device of the later one. /volume5 has a
        // row but no directory, which makes its statfs fail.
        WriteMounts(sb_, {{"/dev/old", "/volume1", "ext3", "rw"},
                          {"/dev/vg1/volume_1", "/volume1", "ext4", "rw,noatime"},
                          {"tmpfs", "/volume2", "tmpfs", "ro,nosuid"},
                          {"none", "/volume3", "aufs", "rw"},
                          {"proc", "/volume4", "proc", "rw"},
                          {"/dev/gone", "/volume5", "ext4", "rw"}});
    }
    Sandbox sb_;
};

TEST_F(StorageFSInfo, RecordsOfMountPoints)
{
    const struct {
        const char *path;
        int result;
        const char *dev;
        int access, fsType;
    } cases[] = {
        {"/volume1", 1, "/dev/vg1/volume_1", FS_ACCESS_RW, FS_TYPE_EXT4},
        {"/volume2", 1, "tmpfs", FS_ACCESS_RO, FS_TYPE_EXT3},
        {"/volume3", 0, nullptr, 0, 0},  // aufs is never matched
        {"/volume4", 0, nullptr, 0, 0},  // no file-system code
        {"/volume5", 0, nullptr, 0, 0},  // statfs fails
        {"/volume6", 0, nullptr, 0, 0},  // not mounted
    };
    velmtest::LogCapture log;
    for (auto &c : cases) {
        // A non-null marker, never dereferenced, shows that a lookup without a match really writes
        // nullptr.
        FS_INFO *rec = (FS_INFO *)0x1;
        ASSERT_EQ(VELMFSInfoGet(c.path, &rec), c.result) << c.path;
        if (!c.dev) {
            EXPECT_EQ(rec, nullptr) << c.path;
            continue;
        }
        ASSERT_NE(rec, nullptr);
        EXPECT_STREQ(rec->szMountPath, c.path);
        EXPECT_STREQ(rec->szDevPath, c.dev);
        EXPECT_EQ(rec->access, c.access) << c.path;
        EXPECT_EQ(rec->fsType, c.fsType) << c.path;
        struct statfs st;
        ASSERT_EQ(statfs(sb_.Path(c.path).c_str(), &st), 0);
        // The total is compared exactly, with the cast ahead of the product to keep it in 64 bits.
        // Free space may change between the two statfs calls, so it is only held between 0 and the
        // total.
        EXPECT_EQ(rec->ullTotalBytes, (uint64_t)st.f_blocks * st.f_bsize);
        EXPECT_GT(rec->ullAvailBytes, 0u);
        EXPECT_LE(rec->ullAvailBytes, rec->ullTotalBytes);
        VELMFSInfoFree(rec);
    }
    EXPECT_TRUE(log.Contains("Failed to statfs /volume5"));
    VELMFSInfoFree(nullptr);
}

// The result array runs parallel to the list: slot i belongs to entry i and is null when there is
// no record. The return value counts the filled slots, here 2 of 4. The list order differs from
// the table order on purpose.
TEST_F(StorageFSInfo, AllRecordsInOnePassWhateverTheListOrder)
{
    VLIB_SZLIST *list = VLIBCSzListAlloc(512);
    for (const char *p : {"/volume2", "/volume6", "/volume1", "/volume3"})
        ASSERT_GE(VLIBCSzListPush(&list, p), 0);
    FS_INFO **rgp = nullptr;
    ASSERT_EQ(FSInfoGetAll(list, &rgp), 2);
    ASSERT_NE(rgp, nullptr);
    ASSERT_NE(rgp[0], nullptr);
    EXPECT_STREQ(rgp[0]->szDevPath, "tmpfs");
    EXPECT_EQ(rgp[1], nullptr);
    ASSERT_NE(rgp[2], nullptr);
    EXPECT_STREQ(rgp[2]->szDevPath, "/dev/vg1/volume_1");
    EXPECT_EQ(rgp[3], nullptr);
    // The caller owns both levels: each record goes back through VELMFSInfoFree, then the array
    // itself through free.
    for (int i = 0; i < 4; ++i)
        VELMFSInfoFree(rgp[i]);
    free(rgp);
    EXPECT_EQ(FSInfoGetAll(nullptr, &rgp), -1);
    EXPECT_EQ(FSInfoGetAll(list, nullptr), -1);
    VLIBCSzListFree(list);
}

// A failed lookup (-1) leaves the output pointer as it was, unlike a lookup that finds nothing
// (0), which sets it to null. Callers must check the result before they use the pointer.
TEST_F(StorageFSInfo, MissingMountTableLeavesTheRecordUntouched)
{
    unlink(sb_.Path("/proc/mounts").c_str());
    FS_INFO *rec = (FS_INFO *)0x1;
    velmtest::LogCapture log;
    EXPECT_EQ(VELMFSInfoGet("/volume1", &rec), -1);
    EXPECT_EQ(rec, (FS_INFO *)0x1);
    EXPECT_TRUE(log.Contains("FSInfoGetAll(): rgpFSInfo is NULL"));
    EXPECT_EQ(VELMFSInfoGet(nullptr, &rec), -1);
}

TEST(StorageFSType, StatfsTypesMapToCodes)
{
    Sandbox sb;
    Link(sb, "/mnt/shm", "/dev/shm");
    Link(sb, "/mnt/proc", "/proc");
    Link(sb, "/mnt/sys", "/sys");
    EXPECT_EQ(VELMGetFSType("/mnt/shm", 0), FS_TYPE_EXT3);  // tmpfs reports as ext3
    EXPECT_EQ(VELMGetFSType(sb.Path("/mnt/shm").c_str(), 0), FS_TYPE_EXT3);
    EXPECT_EQ(VELMGetFSType("/mnt/proc", 0), -1);
    EXPECT_EQ(VELMGetFSType("/mnt/sys", 1), -1);
    EXPECT_EQ(VELMGetFSType("/mnt/missing", 0), -1);

    {
        // With 1 as second argument, a path that cannot be examined falls back to the current
        // directory. Running the same call from /proc and then from /dev/shm shows this, since
        // only the latter has a code.
        velmtest::ScopedChdir inProc("/proc");
        ASSERT_TRUE(inProc.Ok());
        EXPECT_EQ(VELMGetFSType("/mnt/missing", 1), -1);
    }
    velmtest::ScopedChdir inShm("/dev/shm");
    ASSERT_TRUE(inShm.Ok());
    EXPECT_EQ(VELMGetFSType("/mnt/missing", 1), FS_TYPE_EXT3);
    EXPECT_EQ(VELMGetFSType(nullptr, 1), FS_TYPE_EXT3);
    EXPECT_EQ(VELMGetFSType(nullptr, 0), -1);
}

TEST(StorageFSType, NamesAndTypeBits)
{
    // The position in this array is the code, from 0 for reiserfs to 8 for udf, so the order
    // matters.
    const char *names[] = {"reiserfs", "vfat", "ext3", "ext4", "ntfs", "cifs", "hfsplus", "iso9660", "udf"};
    for (int code = 0; code < 9; ++code) {
        EXPECT_EQ(VELMFSGetFSIdByName(names[code]), code);
        EXPECT_EQ(VELMFSTypeBitGetByName(names[code]), 1 << code);
    }
    // Codes 5, 7 and 8 give 0x20 + 0x80 + 0x100 = 0x1A0.
    EXPECT_EQ(VELMFSTypeBitGetByName("cifs") | VELMFSTypeBitGetByName("iso9660") |
                  VELMFSTypeBitGetByName("udf"),
              0x1A0);
    velmtest::LogCapture log;
    EXPECT_EQ(VELMFSGetFSIdByName("EXT4"), -1);
    EXPECT_TRUE(log.Contains("EXT4 is not valid file system name."));
    // An unknown name gives no bit, so it adds nothing to a mask. The code lookup has to use -1
    // instead, because 0 is the code of reiserfs.
    EXPECT_EQ(VELMFSTypeBitGetByName("tmpfs"), 0);
    EXPECT_EQ(VELMFSTypeBitGetByName(nullptr), 0);
}

TEST(StorageFSAvailSize, FreeBytesOfTheVolumeUnderTheRoot)
{
    Sandbox sb;
    Link(sb, "/volume1", "/dev/shm");
    struct statfs st;
    ASSERT_EQ(statfs("/dev/shm", &st), 0);
    uint64_t expect = (uint64_t)st.f_bavail * st.f_bsize;
    uint64_t got = VELMFSGetFSAvailSize("/volume1");
    uint64_t slack = 64ull << 20;  // the shared file system may change a little meanwhile
    // Subtracts the smaller value from the larger, as an unsigned difference would otherwise wrap
    // around.
    EXPECT_LT(got > expect ? got - expect : expect - got, slack);
    EXPECT_GT(got, 0u);
    EXPECT_EQ(VELMFSGetFSAvailSize("/volume2"), 0u);
    velmtest::LogCapture log;
    EXPECT_EQ(VELMFSGetFSAvailSize(nullptr), 0u);
    EXPECT_TRUE(log.Contains("bad parameter"));
}

TEST(StorageFSVolPathToDevPath, FindsTheMountHoldingThePathByWholeComponents)
{
    Sandbox sb;
    sb.Mkdir("/volume1/a");
    sb.Mkdir("/volume10/x");
    sb.Mkdir("/volume1abc/x");
    // The target lies inside the sandbox, so the link resolves to the directory created above and
    // not to a /volume10 of the host.
    Link(sb, "/volume1/link", sb.Path("/volume10/x"));
    WriteMounts(sb, {{"none", "/volume10", "aufs", "rw"},
                     {"/dev/md1", "/volume1", "ext4", "rw"},
                     {"/dev/md10", "/volume10", "ext4", "rw"},
                     {"/dev/root", "/", "ext4", "rw"}});
    // "/volume1abc/x" fails even though "/" is mounted, so the root mount does not serve as a
    // fallback, and the buffer keeps its old text. A path under /dev is returned as it is.
    const struct {
        const char *path;
        int result;
        const char *dev;
    } cases[] = {
        {"/volume1/a", 0, "/dev/md1"},
        {"/volume1", 0, "/dev/md1"},
        {"/volume10/x", 0, "/dev/md10"},
        {"/volume1/link", 0, "/dev/md10"},  // resolved first
        {"/volume1abc/x", -1, "keep"},
        {"/dev/sdb1", 0, "/dev/sdb1"},
    };
    for (auto &c : cases) {
        char dev[64] = "keep";
        EXPECT_EQ(VELMFSVolPathToDevPath(c.path, dev, sizeof(dev)), c.result) << c.path;
        EXPECT_STREQ(dev, c.dev) << c.path;
    }
    char dev[64];
    VLIBCErrSet(0);
    EXPECT_EQ(VELMFSVolPathToDevPath("/volume7/none", dev, sizeof(dev)), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_CHILD);
    EXPECT_EQ(VELMFSVolPathToDevPath("/volume1", dev, 0), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
}

TEST(StorageFSVolPathToDevPath, DevicePathNeedsNoMountTable)
{
    Sandbox sb;
    char dev[64];
    ASSERT_EQ(VELMFSVolPathToDevPath("/dev/sdb1", dev, sizeof(dev)), 0);
    EXPECT_STREQ(dev, "/dev/sdb1");
    // The directory must exist, so that the missing mount table is what fails and not the path.
    sb.Mkdir("/volume1");
    VLIBCErrSet(0);
    EXPECT_EQ(VELMFSVolPathToDevPath("/volume1", dev, sizeof(dev)), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_OPEN);
}

}  // namespace
