// Real block devices: an ext4 image on a loop device, mounted under the sandbox root
// and seen through the kernel's own mount table.
#include <gtest/gtest.h>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/blockdev.h"
#include "sandbox.hpp"
#include "velm/fs.h"
#include "vlib/szlist.h"

using velmtest::Sandbox;

namespace {

// Compares the library's view of a mounted volume with what the kernel itself reports. The test
// builds a 32 MiB ext4 image, attaches it to a loop device, mounts it inside the sandbox and links
// the kernel's mount table and the device there, so the library reads real data. Shell returns
// trimmed output, or an empty string when the command fails, and set-up steps rely on that to tell
// success from failure. Without the necessary rights, tools or devices the test is skipped, not
// failed.
std::string Shell(const std::string &cmd)
{
    std::string out;
    if (FILE *p = popen(cmd.c_str(), "r")) {
        char buf[256];
        while (fgets(buf, sizeof(buf), p))
            out += buf;
        if (pclose(p) != 0)
            return "";
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == ' '))
        out.pop_back();
    return out;
}

// The shell's command -v prints something only for a known command and otherwise exits non-zero,
// which Shell turns into an empty string.
bool HaveTool(const char *name)
{
    return !Shell(std::string("command -v ") + name + " 2>/dev/null").empty();
}

// Detaches and unmounts on every path, before the sandbox is removed.
struct LoopMount {
    // A field is filled only once its step has succeeded, so an empty one means there is nothing
    // to undo.
    std::string dev, dir;
    ~LoopMount()
    {
        // The mount has to go before its device; MNT_DETACH takes it out of the tree even if
        // something still uses it.
        if (!dir.empty())
            umount2(dir.c_str(), MNT_DETACH);
        if (!dev.empty())
            Shell("losetup -d " + dev + " 2>/dev/null; true");
    }
};

TEST(StorageLoopIntegration, MountedExt4ImageIsFoundWithItsRealFreeSpace)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "loop devices and mount need the superuser";
    if (access("/dev/loop-control", F_OK) != 0)
        GTEST_SKIP() << "no /dev/loop-control: loop devices are not available here";
    for (const char *tool : {"losetup", "mkfs.ext4"})
        if (!HaveTool(tool))
            GTEST_SKIP() << tool << " is not installed";

    Sandbox sb;
    const uint64_t imageBytes = 32ull << 20;
    std::string image = sb.Path("/images/vol1.img");
    std::filesystem::create_directories(sb.Path("/images"));
    {
        int fd = open(image.c_str(), O_CREAT | O_WRONLY, 0600);
        ASSERT_GE(fd, 0);
        // Sets the length without writing data, so the image starts out sparse.
        ASSERT_EQ(ftruncate(fd, (off_t)imageBytes), 0);
        close(fd);
    }
    // A quiet mkfs prints nothing even on success, so the echo supplies the output that tells it
    // from a failure.
    ASSERT_FALSE(Shell("mkfs.ext4 -q -F " + image + " >/dev/null 2>&1 && echo ok").empty());

    // Declared after the sandbox, and so destroyed before it: the volume is unmounted before its
    // directory is deleted.
    LoopMount lm;
    lm.dev = Shell("losetup -f --show " + image + " 2>/dev/null");
    if (lm.dev.empty())
        GTEST_SKIP() << "no free loop device could be attached";
    sb.Mkdir("/volume1");
    std::string mnt = sb.Path("/volume1");
    if (mount(lm.dev.c_str(), mnt.c_str(), "ext4", 0, nullptr) != 0)
        GTEST_SKIP() << "mounting a loop device is refused here: " << strerror(errno);
    lm.dir = mnt;

    // The kernel's own views under the sandbox root.
    std::filesystem::create_directories(sb.Path("/proc"));
    // The kernel lists the mount by its full host path below the sandbox, while the library is
    // expected to report plain /volume1.
    std::filesystem::create_symlink("/proc/mounts", sb.Path("/proc/mounts"));
    std::filesystem::create_directories(sb.Path("/dev"));
    std::filesystem::create_symlink(lm.dev, sb.Path(lm.dev));

    VLIB_SZLIST *list = VLIBCSzListAlloc(1024);
    FS_PATH_FILTER filter{"/volume", FS_PATH_FILTER_RW};
    ASSERT_EQ(VELMFSPathEnum(&filter, &list), 0);
    ASSERT_EQ(list->nItem, 1);
    EXPECT_STREQ(VLIBCSzListGet(list, 0), "/volume1");
    VLIBCSzListFree(list);

    FS_INFO *rec = nullptr;
    ASSERT_EQ(VELMFSInfoGet("/volume1", &rec), 1);
    ASSERT_NE(rec, nullptr);
    struct statfs st;
    ASSERT_EQ(statfs(mnt.c_str(), &st), 0);
    EXPECT_STREQ(rec->szDevPath, lm.dev.c_str());
    EXPECT_EQ(rec->fsType, FS_TYPE_EXT4);
    EXPECT_EQ(rec->access, FS_ACCESS_RW);
    // f_bavail leaves out the blocks reserved for the superuser, so f_bfree would not match here.
    EXPECT_EQ(rec->ullAvailBytes, (uint64_t)st.f_bavail * st.f_bsize);
    EXPECT_EQ(rec->ullTotalBytes, (uint64_t)st.f_blocks * st.f_bsize);
    // Loose bounds that hold for a fresh image: more than 16 MiB available, but a total below 32
    // MiB because the file system's own structures take room.
    EXPECT_GT(rec->ullAvailBytes, imageBytes / 2);
    EXPECT_LT(rec->ullTotalBytes, imageBytes);
    EXPECT_EQ(VELMFSGetFSAvailSize("/volume1"), rec->ullAvailBytes);
    VELMFSInfoFree(rec);

    // Writing a file takes its room from the volume.
    std::string big(4 << 20, 'x');
    velmtest::WriteHostFile(mnt + "/data", big);
    sync();
    // The path names a file, and the answer is for the volume holding it. st dates from before the
    // write, so the available space must have dropped by at least 4 MiB.
    EXPECT_LE(VELMFSGetFSAvailSize("/volume1/data"), (uint64_t)st.f_bavail * st.f_bsize - big.size());

    // This call reports an ext4 volume as ext3; code that must tell the two apart needs
    // VELMFSGetExtTypeByPath, checked below.
    EXPECT_EQ(VELMGetFSType("/volume1", 0), FS_TYPE_EXT3);
    EXPECT_EQ(VELMFSHasMountPoint("/volume1/"), 1);
    // /volume10 begins with /volume1 but is no mount point, so a mere prefix match would fail
    // here.
    EXPECT_EQ(VELMFSHasMountPoint("/volume10"), 0);
    EXPECT_EQ(VELMFSGetExtTypeByPath("/volume1"), FS_TYPE_EXT4);

    int fd = open(lm.dev.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    uint64_t bytes = 0;
    unsigned long sectors = 0;
    EXPECT_EQ(PLATBlockDevSize64(fd, &bytes), 0);
    EXPECT_EQ(bytes, imageBytes);
    EXPECT_EQ(PLATBlockDevSectors(fd, &sectors), 0);
    // Sectors are counted in units of 512 bytes: 33554432 / 512 = 65536.
    EXPECT_EQ(sectors, imageBytes / 512);
    close(fd);
}

}  // namespace
