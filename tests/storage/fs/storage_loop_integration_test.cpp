// Real block devices: an ext4 image on a loop device, mounted under the sandbox root
// and seen through the kernel's own mount table.
#include <gtest/gtest.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/loop.h>
#include <sched.h>
#include <string.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "loop_device.hpp"
#include "platform/blockdev.h"
#include "sandbox.hpp"
#include "velm/fs.h"
#include "vlib/szlist.h"

using velmtest::AttachLoop;
using velmtest::Loop;
using velmtest::PrivateMounts;
using velmtest::Sandbox;
using velmtest::Why;

namespace {

// Returns the command's standard output without trailing newlines and spaces, or an empty string
// if it cannot start or exits non-zero. Success with no output looks the same as failure, so a
// caller that must tell them apart has the command print something.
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

// command -v prints where the tool was found and fails if there is none, which Shell turns into an
// empty string.
bool HaveTool(const char *name)
{
    return !Shell(std::string("command -v ") + name + " 2>/dev/null").empty();
}

TEST(StorageLoopIntegration, MountedExt4ImageIsFoundWithItsRealFreeSpace)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "loop devices and mount need the superuser";
    if (access("/dev/loop-control", F_OK) != 0)
        GTEST_SKIP() << "no /dev/loop-control: loop devices are not available here";
    if (!HaveTool("mkfs.ext4"))
        GTEST_SKIP() << "mkfs.ext4 is not installed";
    std::string why;
    if (!PrivateMounts(why))
        GTEST_SKIP() << why;

    Sandbox sb;
    const uint64_t imageBytes = 32ull << 20;
    std::string image = sb.Path("/images/vol1.img");
    std::filesystem::create_directories(sb.Path("/images"));
    {
        int fd = open(image.c_str(), O_CREAT | O_WRONLY, 0600);
        ASSERT_GE(fd, 0);
        // Gives the file its 32 MiB length without writing blocks.
        ASSERT_EQ(ftruncate(fd, (off_t)imageBytes), 0);
        close(fd);
    }
    // -F lets mkfs.ext4 work on a regular file. Its own output is discarded, so echo ok is what
    // makes success non-empty.
    ASSERT_FALSE(Shell("mkfs.ext4 -q -F " + image + " >/dev/null 2>&1 && echo ok").empty());

    // Declared after the sandbox: unmounted and detached before the sandbox is removed.
    Loop loop;
    if (!AttachLoop(image, loop, why))
        GTEST_SKIP() << why;
    sb.Mkdir("/volume1");
    std::string mnt = sb.Path("/volume1");
    if (mount(loop.dev.c_str(), mnt.c_str(), "ext4", 0, nullptr) != 0)
        GTEST_SKIP() << Why("mounting a loop device is refused here");
    // Set after the mount worked, so a skip above leaves no mount point recorded in loop.
    loop.mnt = mnt;

    // The kernel's own views under the sandbox root.
    std::filesystem::create_directories(sb.Path("/proc"));
    // The kernel lists the mount under its full sandbox path, while the checks below expect plain
    // /volume1, so the library has to take the root prefix off.
    std::filesystem::create_symlink("/proc/mounts", sb.Path("/proc/mounts"));
    std::filesystem::create_directories(sb.Path("/dev"));
    std::filesystem::create_symlink(loop.dev, sb.Path(loop.dev));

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
    EXPECT_STREQ(rec->szDevPath, loop.dev.c_str());
    EXPECT_EQ(rec->fsType, FS_TYPE_EXT4);
    EXPECT_EQ(rec->access, FS_ACCESS_RW);
    EXPECT_EQ(rec->ullAvailBytes, (uint64_t)st.f_bavail * st.f_bsize);
    EXPECT_EQ(rec->ullTotalBytes, (uint64_t)st.f_blocks * st.f_bsize);
    // The file system's own structures take part of the 32 MiB: more than 16 MiB must be free, and
    // the total stays under the image size.
    EXPECT_GT(rec->ullAvailBytes, imageBytes / 2);
    EXPECT_LT(rec->ullTotalBytes, imageBytes);
    EXPECT_EQ(VELMFSGetFSAvailSize("/volume1"), rec->ullAvailBytes);
    VELMFSInfoFree(rec);

    // Writing a file takes its room from the volume.
    std::string big(4 << 20, 'x');
    {
        int fd = open((mnt + "/data").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(write(fd, big.data(), big.size()), (ssize_t)big.size());
        // Forces ext4 to allocate the delayed blocks before the free space is read again.
        EXPECT_EQ(fsync(fd), 0);
        close(fd);
    }
    // st still holds the figures from before the write. The bound is one-sided because metadata
    // may take blocks beyond the 4 MiB of data.
    EXPECT_LE(VELMFSGetFSAvailSize("/volume1/data"), (uint64_t)st.f_bavail * st.f_bsize - big.size());

    // The two type queries differ on the same volume: this one reports ext4 as FS_TYPE_EXT3,
    // VELMFSGetExtTypeByPath below as FS_TYPE_EXT4.
    EXPECT_EQ(VELMGetFSType("/volume1", 0), FS_TYPE_EXT3);
    EXPECT_EQ(VELMFSHasMountPoint("/volume1/"), 1);
    EXPECT_EQ(VELMFSHasMountPoint("/volume10"), 0);
    EXPECT_EQ(VELMFSGetExtTypeByPath("/volume1"), FS_TYPE_EXT4);

    int fd = open(loop.dev.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    uint64_t bytes = 0;
    unsigned long sectors = 0;
    EXPECT_EQ(PLATBlockDevSize64(fd, &bytes), 0);
    EXPECT_EQ(bytes, imageBytes);
    EXPECT_EQ(PLATBlockDevSectors(fd, &sectors), 0);
    // 32 MiB in 512-byte sectors is 65536.
    EXPECT_EQ(sectors, imageBytes / 512);
    close(fd);
}

}  // namespace
