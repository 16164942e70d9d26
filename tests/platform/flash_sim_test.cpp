// The simulated flash behind the MTD layer: requests, flash semantics, journal, faults,
// and the simulated kernel call 405.
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include <sys/ioctl.h>
#include <mtd/mtd-user.h>

#include <gtest/gtest.h>

#include "flashsim.hpp"
#include "platform/kcall.h"
#include "platform/mtd.h"
#include "sandbox.hpp"

using namespace velmtest;

namespace {

// Set: this process has no inotify, as when every instance of its user is taken.
bool gNoInotify = false;

}  // namespace

extern "C" int inotify_init1(int flags)
{
    if (gNoInotify) {
        errno = EMFILE;
        return -1;
    }
    using InitFn = int (*)(int);
    static InitFn real = (InitFn)dlsym(RTLD_NEXT, "inotify_init1");
    return real(flags);
}

namespace {

class SimFlashTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        BuildSimFlash(sb.Root());
    }
    PLAT_MTD *Open(int dev, int flags = O_RDWR)
    {
        PLAT_MTD *m = PlatMtdOpen(sb.Path("/dev/mtd" + std::to_string(dev)).c_str(), flags);
        EXPECT_NE(m, nullptr);
        return m;
    }
    int Ioctl(int dev, unsigned long req, void *arg)
    {
        PLAT_MTD *m = Open(dev);
        int rc = PlatMtdIoctl(m, req, arg);
        int err = errno;
        PlatMtdClose(m);
        errno = err;
        return rc;
    }
    std::string Last() { auto j = SimFlashJournal(sb.Root()); return j.empty() ? "" : j.back(); }
    Sandbox sb;
};

TEST_F(SimFlashTest, GetInfoEraseAndLockFollowTheDevice)
{
    mtd_info_user info{};
    ASSERT_EQ(Ioctl(1, MEMGETINFO, &info), 0);
    EXPECT_EQ(info.size, 0x20000u);
    EXPECT_EQ(info.erasesize, 0x1000u);
    EXPECT_EQ(Last(), "/dev/mtd1\tMEMGETINFO\t\t0");

    erase_info_user blocks = {0x1000, 0x2000};
    ASSERT_EQ(Ioctl(1, MEMERASE, &blocks), 0);
    std::string after = ReadSimDevice(sb.Root(), 1);
    std::string before = SimFlashPattern("zImage", 0x18000);
    EXPECT_EQ(after.substr(0, 0x1000), before.substr(0, 0x1000));
    EXPECT_EQ(after.substr(0x1000, 0x2000), std::string(0x2000, '\xFF'));
    EXPECT_EQ(after.substr(0x3000, 0x1000), before.substr(0x3000, 0x1000));
    EXPECT_EQ(Last(), "/dev/mtd1\tMEMERASE\tstart=0x1000 length=0x2000\t0");

    // A locked device refuses the erase until it is unlocked.
    erase_info_user all = {0, 0x20000};
    ASSERT_EQ(Ioctl(1, MEMLOCK, &all), 0);
    EXPECT_EQ(Ioctl(1, MEMERASE, &all), -1);
    EXPECT_EQ(errno, EPERM);
    EXPECT_EQ(Last(), "/dev/mtd1\tMEMERASE\tstart=0x0 length=0x20000\t-1 errno=1");
    ASSERT_EQ(Ioctl(1, MEMUNLOCK, &all), 0);
    ASSERT_EQ(Ioctl(1, MEMERASE, &all), 0);
    EXPECT_EQ(ReadSimDevice(sb.Root(), 1), std::string(0x20000, '\xFF'));
}

TEST_F(SimFlashTest, EraseOutsideWholeBlocksIsRefused)
{
    const erase_info_user cases[] = {{0x800, 0x1000}, {0, 0x800}, {0x1F000, 0x2000}, {0, 0}};
    for (auto e : cases) {
        EXPECT_EQ(Ioctl(1, MEMERASE, &e), -1) << e.start << "+" << e.length;
        EXPECT_EQ(errno, EINVAL);
    }
    EXPECT_EQ(ReadSimDevice(sb.Root(), 1).substr(0, 0x18000), SimFlashPattern("zImage", 0x18000));
}

TEST_F(SimFlashTest, PartitionMoveChecksBoundsAndShowsTheChipUnderTheNewWindow)
{
    struct Case { uint32_t offset, size; int err; } cases[] = {
        {0x8800, 0x20000, EINVAL},  // offset not on an erase block
        {0x8000, 0x20800, EINVAL},  // size not whole blocks
        {0x40000, 0x10000, EINVAL}, // past the end of the flash
        {0x8000, 0, EINVAL},
    };
    for (auto c : cases) {
        VELM_MTD_PARTITION_SIZE p = {c.offset, c.size};
        EXPECT_EQ(Ioctl(1, VELM_MTD_IOC_SET_PARTITION_SIZE, &p), -1);
        EXPECT_EQ(errno, c.err);
    }
    EXPECT_EQ(SimDeviceOffset(sb.Root(), 1), 0x8000);
    const std::string chip = ReadSimChip(sb.Root());

    // Moved and grown, the window covers the kernel's tail and the ramdisk's first blocks.
    VELM_MTD_PARTITION_SIZE grow = {0x9000, 0x22000};
    ASSERT_EQ(Ioctl(1, VELM_MTD_IOC_SET_PARTITION_SIZE, &grow), 0);
    EXPECT_TRUE(ReadSimDevice(sb.Root(), 1) == chip.substr(0x9000, 0x22000));
    EXPECT_EQ(ReadSimDevice(sb.Root(), 1).substr(0x1F000, 0x3000),
              SimFlashPattern("rd.gz", 0x3000));
    EXPECT_TRUE(ReadSimChip(sb.Root()) == chip);  // a move changes no byte
    EXPECT_EQ(SimDeviceOffset(sb.Root(), 1), 0x9000);
    EXPECT_EQ(Last(), "/dev/mtd1\tSETPARTSIZE\toffset=0x9000 size=0x22000\t0");
    mtd_info_user info{};
    ASSERT_EQ(Ioctl(1, MEMGETINFO, &info), 0);
    EXPECT_EQ(info.size, 0x22000u);

    VELM_MTD_PARTITION_SIZE back = {0x8000, 0x1000};
    ASSERT_EQ(Ioctl(1, VELM_MTD_IOC_SET_PARTITION_SIZE, &back), 0);
    EXPECT_EQ(ReadSimDevice(sb.Root(), 1), SimFlashPattern("zImage", 0x1000));
}

// What is erased or written through one window is what every window over those bytes reads,
// through the layer and in its device file; a request outside its window is refused.
TEST_F(SimFlashTest, AGrownWindowReachesItsNeighbourOnTheOneChip)
{
    VELM_MTD_PARTITION_SIZE grow = {0x8000, 0x21000};
    ASSERT_EQ(Ioctl(1, VELM_MTD_IOC_SET_PARTITION_SIZE, &grow), 0);
    erase_info_user all = {0, 0x21000};
    ASSERT_EQ(Ioctl(1, MEMERASE, &all), 0);
    PLAT_MTD *m = Open(1);
    std::string image(0x21000, 'k');
    ASSERT_EQ(PlatMtdWrite(m, image.data(), image.size()), 0x21000);
    EXPECT_EQ(PlatMtdWrite(m, "x", 1), -1);
    EXPECT_EQ(errno, ENOSPC);
    PlatMtdClose(m);

    std::string rd = ReadSimDevice(sb.Root(), 2);
    EXPECT_EQ(rd.substr(0, 0x1000), std::string(0x1000, 'k'));
    EXPECT_EQ(rd.substr(0x1000, 0xF000), SimFlashPattern("rd.gz", 0x10000).substr(0x1000));
    char buf[4] = {};
    m = Open(2, O_RDONLY);
    ASSERT_EQ(PlatMtdRead(m, buf, 4), 4);
    PlatMtdClose(m);
    EXPECT_EQ(std::string(buf, 4), "kkkk");
    EXPECT_TRUE(ReadSimChip(sb.Root()).substr(0x8000, 0x21000) == image);

    erase_info_user beyond = {0x21000, 0x1000};
    EXPECT_EQ(Ioctl(1, MEMERASE, &beyond), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(Ioctl(1, MEMLOCK, &beyond), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(ReadSimDevice(sb.Root(), 2).substr(0x1000, 0x1000),
              SimFlashPattern("rd.gz", 0x2000).substr(0x1000));
}

// dd and cksum work on the device files: bytes another program wrote into one are on the chip
// at the next request, and every window over them reads them; a file cut short makes its
// device that long.
TEST_F(SimFlashTest, BytesWrittenThroughADeviceFileAreTakenOntoTheChip)
{
    VELM_MTD_PARTITION_SIZE grow = {0x8000, 0x21000};
    ASSERT_EQ(Ioctl(1, VELM_MTD_IOC_SET_PARTITION_SIZE, &grow), 0);
    std::string rd = ReadSimDevice(sb.Root(), 2);
    rd.replace(0, 4, "dd!!");
    sb.Write("/dev/mtd2", rd);
    char buf[4] = {};
    PLAT_MTD *m = Open(1, O_RDONLY);
    ASSERT_EQ(PlatMtdRead(m, buf, 4), 4);  // any request takes the file in
    PlatMtdClose(m);
    EXPECT_EQ(ReadSimDevice(sb.Root(), 1).substr(0x20000, 4), "dd!!");
    EXPECT_EQ(ReadSimChip(sb.Root()).substr(0x28000, 4), "dd!!");

    // A flash whose chip is gone (made by a script that writes only the device files and
    // their offsets) is built from the files at the first request.
    std::string chip = ReadSimChip(sb.Root());
    ASSERT_EQ(unlink(sb.Path("/simflash/chip").c_str()), 0);
    mtd_info_user info{};
    ASSERT_EQ(Ioctl(1, MEMGETINFO, &info), 0);
    EXPECT_TRUE(ReadSimChip(sb.Root()) == chip);

    sb.Write("/dev/mtd3", "short");
    ASSERT_EQ(Ioctl(3, MEMGETINFO, &info), 0);
    EXPECT_EQ(info.size, 5u);
    EXPECT_EQ(ReadSimChip(sb.Root()).substr(0x48000, 5), "short");
}

TEST_F(SimFlashTest, FisEntryRequestRewritesOnlyTheNamedRecord)
{
    VELM_MTD_FIS_ENTRY e{};
    strcpy(e.name, "rd.gz");
    e.flash_base = 0x29000;
    e.size = 0x1F000;
    e.data_length = 0x12345;
    ASSERT_EQ(Ioctl(5, VELM_MTD_IOC_SET_FIS_ENTRY, &e), 0);
    auto recs = ReadSimFis(sb.Root());
    ASSERT_EQ(recs.size(), 6u);
    auto layout = DefaultSimFlashLayout();
    for (size_t i = 0; i < recs.size(); ++i) {
        EXPECT_EQ(recs[i].name, layout.parts[i].name);
        if (recs[i].name == "rd.gz") {
            EXPECT_EQ(recs[i].flashBase, 0x29000u);
            EXPECT_EQ(recs[i].size, 0x1F000u);
            EXPECT_EQ(recs[i].dataLength, 0x12345u);
        } else {
            EXPECT_EQ(recs[i].flashBase, layout.parts[i].offset);
            EXPECT_EQ(recs[i].size, layout.parts[i].size);
        }
    }
    // Big-endian on the flash whatever the host.
    std::string raw = ReadSimDevice(sb.Root(), 5);
    EXPECT_EQ(raw.substr(2 * 256 + 16, 4), std::string("\x00\x02\x90\x00", 4));

    strcpy(e.name, "rd");
    EXPECT_EQ(Ioctl(5, VELM_MTD_IOC_SET_FIS_ENTRY, &e), -1);
    EXPECT_EQ(errno, ENOENT);
}

TEST_F(SimFlashTest, WritesOnlyClearBitsAndStopAtTheDeviceEnd)
{
    erase_info_user first = {0, 0x1000};
    ASSERT_EQ(Ioctl(3, MEMERASE, &first), 0);
    PLAT_MTD *m = Open(3);
    ASSERT_EQ(PlatMtdWrite(m, "\x0F\xF0", 2), 2);
    PlatMtdClose(m);
    m = Open(3);
    ASSERT_EQ(PlatMtdWrite(m, "\x3C\x3C", 2), 2);  // not erased in between
    PlatMtdClose(m);
    EXPECT_EQ(ReadSimDevice(sb.Root(), 3).substr(0, 3), std::string("\x0C\x30\xFF", 3));

    m = Open(3);
    std::string big(0x3000, '\0');
    EXPECT_EQ(PlatMtdWrite(m, big.data(), big.size()), 0x2000);
    EXPECT_EQ(PlatMtdWrite(m, big.data(), 1), -1);
    EXPECT_EQ(errno, ENOSPC);
    PlatMtdClose(m);
    EXPECT_EQ(ReadSimDevice(sb.Root(), 3).size(), 0x2000u);
}

TEST_F(SimFlashTest, FaultsHitTheChosenCallOnTheChosenDevice)
{
    SimFlashAddFault(sb.Root(), "fail MEMERASE /dev/mtd1 2 5");
    SimFlashAddFault(sb.Root(), "fail READ /dev/mtd2 * 61");
    SimFlashAddFault(sb.Root(), "corrupt /dev/mtd4 2");
    erase_info_user all = {0, 0x20000};
    EXPECT_EQ(Ioctl(2, MEMERASE, &all), 0);  // another device
    EXPECT_EQ(Ioctl(1, MEMERASE, &all), 0);
    EXPECT_EQ(Ioctl(1, MEMERASE, &all), -1);
    EXPECT_EQ(errno, EIO);
    EXPECT_EQ(Ioctl(1, MEMERASE, &all), 0);

    char buf[16];
    for (int i = 0; i < 2; ++i) {
        PLAT_MTD *m = Open(2, O_RDONLY);
        EXPECT_EQ(PlatMtdRead(m, buf, sizeof(buf)), -1);
        EXPECT_EQ(errno, ENODATA);
        PlatMtdClose(m);
    }

    erase_info_user cfg = {0, 0x1000};
    ASSERT_EQ(Ioctl(4, MEMERASE, &cfg), 0);
    PLAT_MTD *m = Open(4);
    EXPECT_EQ(PlatMtdWrite(m, "AB", 2), 2);
    EXPECT_EQ(PlatMtdWrite(m, "CD", 2), 2);  // reported written, left wrong
    EXPECT_EQ(PlatMtdWrite(m, "EF", 2), 2);
    PlatMtdClose(m);
    EXPECT_EQ(ReadSimDevice(sb.Root(), 4).substr(0, 6), std::string("AB") + (char)~'C' + "DEF");

    auto j = SimFlashJournal(sb.Root());
    EXPECT_EQ(std::count(j.begin(), j.end(),
                         "/dev/mtd1\tMEMERASE\tstart=0x0 length=0x20000\t-1 errno=5"), 1);
    EXPECT_EQ(j.back(), "/dev/mtd4\tWRITE\toffset=0x4 length=2\t2");
}

// A cut stops a request half-way, as a power loss inside it does: an erase with some of its
// blocks erased, a write with some of its bytes stored, a dd with some of what it wrote
// through a device file on the chip. The request leaves no journal line, and every device
// file then reads as the chip.
TEST_F(SimFlashTest, ACutStopsARequestHalfWay)
{
    const std::string chip = ReadSimChip(sb.Root());
    auto cutChild = [&](const std::function<void()> &work) {
        pid_t pid = fork();
        if (pid == 0) {
            work();
            _exit(0);
        }
        int status = 0;
        EXPECT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
        unlink(sb.Path("/simflash/faults").c_str());
    };
    erase_info_user all = {0, 0x20000};
    SimFlashAddFault(sb.Root(), "cut 1 3");
    cutChild([&] { Ioctl(1, MEMERASE, &all); });
    std::string now = ReadSimChip(sb.Root());
    EXPECT_EQ(now.substr(0x8000, 0x3000), std::string(0x3000, '\xFF'));
    EXPECT_EQ(now.substr(0xB000), chip.substr(0xB000));
    EXPECT_EQ(SimFlashJournal(sb.Root()).size(), 0u);

    erase_info_user cfg = {0, 0x1000};
    ASSERT_EQ(Ioctl(4, MEMERASE, &cfg), 0);  // journal line 1
    SimFlashAddFault(sb.Root(), "cut 2 3");
    cutChild([&] {
        PLAT_MTD *m = Open(4);
        PlatMtdWrite(m, "ABCDEF", 6);
    });
    EXPECT_EQ(ReadSimDevice(sb.Root(), 4).substr(0, 7), "ABC\xFF\xFF\xFF\xFF");

    // dd writes through the device file after the erase; the cut takes in 5 of its bytes.
    ASSERT_EQ(Ioctl(4, MEMERASE, &cfg), 0);
    std::string dd = std::string("written by dd") + std::string(0x1000 - 13, 'x');
    sb.Write("/dev/mtd4", dd);
    SimFlashAddFault(sb.Root(), "cutin 3 5");
    cutChild([&] {
        char buf[4];
        PLAT_MTD *m = Open(4, O_RDONLY);
        PlatMtdRead(m, buf, sizeof(buf));
    });
    EXPECT_EQ(ReadSimChip(sb.Root()).substr(0x4A000, 7), "writt\xFF\xFF");
    EXPECT_EQ(ReadSimDevice(sb.Root(), 4).substr(0, 7), "writt\xFF\xFF");
    mtd_info_user info{};
    ASSERT_EQ(Ioctl(4, MEMGETINFO, &info), 0);  // the next request takes nothing more in
    EXPECT_EQ(ReadSimChip(sb.Root()).substr(0x4A000, 7), "writt\xFF\xFF");
}

// After a cut that left a window moved, the start lays every window again from the FIS
// records on the chip.
TEST_F(SimFlashTest, ARestartLaysTheWindowsFromTheFisRecords)
{
    VELM_MTD_PARTITION_SIZE grow = {0x8000, 0x21000}, moved = {0x29000, 0x1F000};
    ASSERT_EQ(Ioctl(1, VELM_MTD_IOC_SET_PARTITION_SIZE, &grow), 0);
    ASSERT_EQ(Ioctl(2, VELM_MTD_IOC_SET_PARTITION_SIZE, &moved), 0);
    erase_info_user lock = {0, 0x1000};
    ASSERT_EQ(Ioctl(2, MEMLOCK, &lock), 0);
    SimFlashRestart(sb.Root());
    const std::string chip = ReadSimChip(sb.Root());
    EXPECT_EQ(SimDeviceOffset(sb.Root(), 1), 0x8000);
    EXPECT_EQ(SimDeviceOffset(sb.Root(), 2), 0x28000);
    EXPECT_TRUE(ReadSimDevice(sb.Root(), 2) == chip.substr(0x28000, 0x20000));
    EXPECT_EQ(Ioctl(2, MEMERASE, &lock), 0);  // unlocked
    EXPECT_TRUE(ReadSimDevice(sb.Root(), 1) == chip.substr(0x8000, 0x20000));
}

TEST_F(SimFlashTest, OtherFilesPassThroughWithoutJournal)
{
    sb.Write("/tmp/image", "abc");
    PLAT_MTD *m = PlatMtdOpen(sb.Path("/tmp/image").c_str(), O_RDWR);
    ASSERT_NE(m, nullptr);
    mtd_info_user info{};
    EXPECT_EQ(PlatMtdIoctl(m, MEMGETINFO, &info), -1);
    EXPECT_EQ(errno, ENOTTY);
    char buf[4] = {};
    EXPECT_EQ(PlatMtdRead(m, buf, 3), 3);
    PlatMtdClose(m);
    EXPECT_TRUE(SimFlashJournal(sb.Root()).empty());
    EXPECT_EQ(PlatMtdOpen(sb.Path("/dev/mtd9").c_str(), O_RDONLY), nullptr);
    EXPECT_EQ(errno, ENOENT);
}

TEST_F(SimFlashTest, WholeFlashFormatPartitionAndInfo)
{
    uint32_t blocks = 0x4C;
    ASSERT_EQ(Ioctl(0, VELM_MTD_IOC_MSYS_FORMAT, &blocks), 0);
    uint32_t counts[VELM_MSYS_PARTITIONS] = {8, 32, 32, 0, 1, 1, 1, 1};
    uint32_t tooMany[VELM_MSYS_PARTITIONS] = {8, 32, 32, 4, 1, 1, 1, 1};
    EXPECT_EQ(Ioctl(0, VELM_MTD_IOC_MSYS_PARTITION, tooMany), -1);
    EXPECT_EQ(errno, ENOSPC);
    EXPECT_EQ(Ioctl(1, VELM_MTD_IOC_MSYS_PARTITION, counts), -1);  // only on the whole flash
    ASSERT_EQ(Ioctl(0, VELM_MTD_IOC_MSYS_PARTITION, counts), 0);
    EXPECT_EQ(SimDeviceOffset(sb.Root(), 2), 40 * 0x1000);
    EXPECT_EQ(ReadSimDevice(sb.Root(), 7), std::string(0x1000, '\xFF'));

    sb.Write("/dev/mtd1", std::string(0x100, 'z') + std::string(0x20000 - 0x100, '\xFF'));
    VELM_MSYS_PARTITION_INFO info[VELM_MSYS_PARTITIONS];
    ASSERT_EQ(Ioctl(0, VELM_MTD_IOC_MSYS_GET_INFO, info), 0);
    for (int i = 0; i < VELM_MSYS_PARTITIONS; ++i)
        EXPECT_EQ(info[i].size, counts[i] * 0x1000u) << i;
    EXPECT_EQ(info[1].data_length, 0x100u);
    EXPECT_EQ(info[0].data_length, 0u);
}

// Requests on the flash of a sandbox of the test's own.
int FlashIoctl(const Sandbox &box, int dev, unsigned long req, void *arg)
{
    PLAT_MTD *m = PlatMtdOpen(box.Path("/dev/mtd" + std::to_string(dev)).c_str(), O_RDWR);
    if (!m)
        return -1;
    int rc = PlatMtdIoctl(m, req, arg);
    int err = errno;
    PlatMtdClose(m);
    errno = err;
    return rc;
}

std::string FlashRead(const Sandbox &box, int dev, size_t n)
{
    PLAT_MTD *m = PlatMtdOpen(box.Path("/dev/mtd" + std::to_string(dev)).c_str(), O_RDONLY);
    std::string bytes(n, '\0');
    ssize_t got = m ? PlatMtdRead(m, bytes.data(), n) : -1;
    PlatMtdClose(m);
    return got < 0 ? "read failed" : bytes.substr(0, (size_t)got);
}

// A file's modification time, as another program's write at that second leaves it.
void WrittenAt(const std::string &path, time_t when)
{
    const struct timespec times[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

struct OutsideChange {
    const char *what;
    std::function<void(const Sandbox &)> change;
    std::function<void(const Sandbox &)> check;  // the next requests see the change
};

// What another program or the test changes between two requests is what the next request
// finds, whether the layer keeps what it read (watching the flash's folders) or not.
TEST(SimFlashView, ChangesMadeOutsideAreSeenAtTheNextRequest)
{
    const std::string rd = SimFlashPattern("rd.gz", 4);
    int oldFolder = -1;
    const OutsideChange cases[] = {
        {"a setting rewritten in place",
         [](const Sandbox &box) { WriteHostFile(box.Path("/simflash/erasesize"), "8192\n"); },
         [](const Sandbox &box) {
             mtd_info_user info{};
             ASSERT_EQ(FlashIoctl(box, 1, MEMGETINFO, &info), 0);
             EXPECT_EQ(info.erasesize, 0x2000u);
         }},
        {"a window moved by a new offset file",
         [](const Sandbox &box) { box.Write("/simflash/mtd1.offset", "0x28000\n"); },
         [&rd](const Sandbox &box) { EXPECT_EQ(FlashRead(box, 1, 4), rd); }},
        {"a lock made and taken away",
         [](const Sandbox &box) { box.Write("/simflash/mtd3.locked", ""); },
         [](const Sandbox &box) {
             erase_info_user block = {0, 0x1000};
             EXPECT_EQ(FlashIoctl(box, 3, MEMERASE, &block), -1);
             EXPECT_EQ(errno, EPERM);
             ASSERT_EQ(unlink(box.Path("/simflash/mtd3.locked").c_str()), 0);
             EXPECT_EQ(FlashIoctl(box, 3, MEMERASE, &block), 0);
         }},
        {"a device file written in place",
         [](const Sandbox &box) { WriteHostFile(box.Path("/dev/mtd2"), "dd!!"); },
         [](const Sandbox &box) {
             EXPECT_EQ(FlashRead(box, 2, 8), "dd!!");
             EXPECT_EQ(ReadSimChip(box.Root()).substr(0x28000, 4), "dd!!");
         }},
        {"a device file renamed over",
         [](const Sandbox &box) {
             WriteHostFile(box.Path("/dev/new"), "mv!!");
             ASSERT_EQ(rename(box.Path("/dev/new").c_str(), box.Path("/dev/mtd2").c_str()), 0);
         },
         [](const Sandbox &box) {
             EXPECT_EQ(FlashRead(box, 2, 8), "mv!!");
             EXPECT_EQ(ReadSimChip(box.Root()).substr(0x28000, 4), "mv!!");
         }},
        {"the flash made anew in a new folder, the old one still open",
         [&oldFolder](const Sandbox &box) {
             oldFolder = open(box.Path("/simflash").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
             std::filesystem::remove_all(box.Path("/simflash"));
             BuildSimFlash(box.Root());
         },
         [](const Sandbox &box) {
             mtd_info_user info{};
             ASSERT_EQ(FlashIoctl(box, 1, MEMGETINFO, &info), 0);
             WriteHostFile(box.Path("/simflash/erasesize"), "8192\n");
             ASSERT_EQ(FlashIoctl(box, 1, MEMGETINFO, &info), 0);
             EXPECT_EQ(info.erasesize, 0x2000u);
         }},
        {"a setting rewritten after more changes than the watch can hold",
         [](const Sandbox &box) {
             // Changes of files the layer reads at every request, told apart so that none
             // is folded into the one before.
             long queue = std::stol(ReadHostFile("/proc/sys/fs/inotify/max_queued_events"));
             for (long i = 0; i <= std::min(queue, 1L << 20); ++i) {
                 const char *name = i % 2 ? "/simflash/faults" : "/simflash/journal";
                 int fd = open(box.Path(name).c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
                 ASSERT_GE(fd, 0);
                 close(fd);
             }
             WriteHostFile(box.Path("/simflash/erasesize"), "8192\n");
         },
         [](const Sandbox &box) {
             mtd_info_user info{};
             ASSERT_EQ(FlashIoctl(box, 1, MEMGETINFO, &info), 0);
             EXPECT_EQ(info.erasesize, 0x2000u);
         }},
    };
    for (bool noInotify : {false, true}) {
        gNoInotify = noInotify;
        for (const OutsideChange &c : cases) {
            SCOPED_TRACE(std::string(c.what) + (noInotify ? ", without inotify" : ""));
            Sandbox box;
            BuildSimFlash(box.Root());
            // What the change touches is read first.
            mtd_info_user info{};
            erase_info_user block = {0x1000, 0x1000};
            ASSERT_EQ(FlashIoctl(box, 1, MEMGETINFO, &info), 0);
            ASSERT_EQ(FlashIoctl(box, 3, MEMERASE, &block), 0);
            ASSERT_EQ(FlashRead(box, 2, 4), rd);
            c.change(box);
            c.check(box);
            if (oldFolder >= 0)
                close(oldFolder);
            oldFolder = -1;
        }
    }
    gNoInotify = false;
}

// A child forked after a request reads the flash for itself, and what it changes is what its
// parent's next request finds.
TEST(SimFlashView, AForkedChildLeavesItsParentsViewWhole)
{
    Sandbox box;
    BuildSimFlash(box.Root());
    mtd_info_user info{};
    ASSERT_EQ(FlashIoctl(box, 1, MEMGETINFO, &info), 0);
    pid_t pid = fork();
    if (pid == 0) {
        VELM_MTD_PARTITION_SIZE grow = {0x9000, 0x22000};
        mtd_info_user seen{};
        bool ok = FlashIoctl(box, 1, VELM_MTD_IOC_SET_PARTITION_SIZE, &grow) == 0 &&
                  FlashIoctl(box, 1, MEMGETINFO, &seen) == 0 && seen.size == 0x22000u;
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_EQ(FlashIoctl(box, 1, MEMGETINFO, &info), 0);
    EXPECT_EQ(info.size, 0x22000u);
}

// Device files written outside the layer go onto the chip, and from there into every window
// over their bytes; each file ends as long as its window.
TEST_F(SimFlashTest, BytesTakenInReachEveryWindowOverThem)
{
    VELM_MTD_PARTITION_SIZE grow = {0x8000, 0x21000};  // over the first block of mtd2
    ASSERT_EQ(Ioctl(1, VELM_MTD_IOC_SET_PARTITION_SIZE, &grow), 0);
    const std::string config = ReadSimDevice(sb.Root(), 4);
    mtd_info_user info{};

    // Two files written over the same bytes: the later one stands, in either order.
    for (bool mtd1Later : {false, true}) {
        SCOPED_TRACE(mtd1Later ? "mtd1 written later" : "mtd2 written later");
        std::string one = ReadSimDevice(sb.Root(), 1), two = ReadSimDevice(sb.Root(), 2);
        one.replace(0x20000, 4, "one!");
        two.replace(0, 4, "two!");
        WriteHostFile(sb.Path("/dev/mtd1"), one);
        WriteHostFile(sb.Path("/dev/mtd2"), two);
        WrittenAt(sb.Path("/dev/mtd1"), mtd1Later ? 2000 : 1000);
        WrittenAt(sb.Path("/dev/mtd2"), mtd1Later ? 1000 : 2000);
        ASSERT_EQ(Ioctl(0, MEMGETINFO, &info), 0);
        const char *later = mtd1Later ? "one!" : "two!";
        EXPECT_EQ(ReadSimChip(sb.Root()).substr(0x28000, 4), later);
        EXPECT_EQ(ReadSimDevice(sb.Root(), 1).substr(0x20000, 4), later);
        EXPECT_EQ(ReadSimDevice(sb.Root(), 2).substr(0, 4), later);
        for (const char *dev : {"/dev/mtd1", "/dev/mtd2"}) {
            struct stat st;
            ASSERT_EQ(stat(sb.Path(dev).c_str(), &st), 0);
            EXPECT_EQ(st.st_mtime, 1) << dev << ": not the layer's own once taken in";
        }
    }

    // A file longer than its window: taken in up to the window's end, and cut back to it.
    std::string longer = std::string(0x2000, 'L') + std::string(0x100, 'X');
    WriteHostFile(sb.Path("/dev/mtd3"), longer);
    ASSERT_EQ(Ioctl(3, MEMGETINFO, &info), 0);
    EXPECT_EQ(info.size, 0x2000u);
    EXPECT_EQ(ReadSimDevice(sb.Root(), 3), longer.substr(0, 0x2000));
    EXPECT_TRUE(ReadSimChip(sb.Root()).substr(0x48000, 0x3000) == longer.substr(0, 0x2000) + config);
    EXPECT_TRUE(ReadSimDevice(sb.Root(), 4) == config);

    // A window made smaller outside the layer: its file is rewritten to the window's bytes.
    WriteHostFile(sb.Path("/simflash/mtd3.size"), "0x1000\n");
    ASSERT_EQ(Ioctl(0, MEMGETINFO, &info), 0);
    EXPECT_EQ(ReadSimDevice(sb.Root(), 3), std::string(0x1000, 'L'));
}

TEST(SimKernelTest, Call405AnswersAsAKernelWithoutItUnlessTold)
{
    Sandbox sb;
    BuildSimFlash(sb.Root());
    EXPECT_EQ(PlatKcallMtdBuffer(1), -1);
    EXPECT_EQ(errno, ENOSYS);
    SimKernelAnswer405(sb.Root(), 1, 0);
    SimKernelAnswer405(sb.Root(), 0, ENOMEM);
    EXPECT_EQ(PlatKcallMtdBuffer(1), 0);
    EXPECT_EQ(PlatKcallMtdBuffer(0), -1);
    EXPECT_EQ(errno, ENOMEM);
    EXPECT_EQ(sb.Read("/simkernel/journal"), "405\t1\t-1 errno=38\n405\t1\t0\n405\t0\t-1 errno=12\n");
}

}  // namespace
