// Stand-ins of the board request, the port multipliers' control nodes and their
// semaphore keys, and the microsecond pause.
#include <gtest/gtest.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "platform/bios.h"
#include "platform/clock.h"
#include "platform/pm.h"
#include "sandbox.hpp"
#include "vlib/root.h"

namespace {

// The request number that the settings file is keyed by; adding 1 or 2 to it gives neighbouring
// requests that differ only in their command number.
const unsigned long kRequest = _IOR('K', 0x29, int);

std::string Hex(unsigned long v)
{
    char buf[32];
    snprintf(buf, sizeof(buf), "0x%lx", v);
    return buf;
}

TEST(PlatformBiosRequest, SettingsFileAnswersOnTheStandInFile)
{
    velmtest::Sandbox sb;
    sb.Write("/dev/velmbios", "");
    // Each line pairs a request with either the int it hands back or the errno it fails with.
    // kRequest + 2 is left out on purpose and gets ENOTTY, as an unknown request would.
    sb.Write("/simbios/requests", Hex(kRequest) + " 7\n" + Hex(kRequest + 1) + " errno=5\n");
    int fd = PlatBiosOpen(O_RDWR);
    ASSERT_GE(fd, 0);
    int value = 0;
    EXPECT_EQ(PlatBiosRequestInt(fd, kRequest, &value), 0);
    EXPECT_EQ(value, 7);
    EXPECT_EQ(PlatBiosRequestInt(fd, kRequest + 1, &value), -1);
    EXPECT_EQ(errno, 5);
    EXPECT_EQ(PlatBiosRequestInt(fd, kRequest + 2, &value), -1);
    EXPECT_EQ(errno, ENOTTY);
    close(fd);
    // A character device gets the real request: /dev/null knows none.
    int null = open("/dev/null", O_RDWR);
    EXPECT_EQ(PlatBiosRequestInt(null, kRequest, &value), -1);
    EXPECT_EQ(errno, ENOTTY);
    close(null);
}

struct PmNode : ::testing::Test {
    // Starting at 50 s fixes the time stamps in the journal, which counts in microseconds:
    // 50000000.
    void SetUp() override { PLATClockVirtual(50); }
    void TearDown() override { PLATClockReal(); }
    velmtest::Sandbox sb;
    // Built from sb, so it must stay declared after it; members are initialised in order of
    // declaration.
    std::string node = sb.Path("/sys/class/scsi_host/host3/velm_pm_gpio");
};

TEST_F(PmNode, WithoutChipTableTheNodeIsWritten)
{
    sb.Write("/sys/class/scsi_host/host3/velm_pm_gpio", "old text");
    EXPECT_EQ(PlatPmNodeWrite(node.c_str(), "0x80"), 0);
    EXPECT_EQ(sb.Read("/sys/class/scsi_host/host3/velm_pm_gpio"), "0x80");
    EXPECT_FALSE(sb.Exists("/simebox/journal"));
    // host4 has no node, and the write fails instead of making one.
    EXPECT_EQ(PlatPmNodeWrite(sb.Path("/sys/class/scsi_host/host4/velm_pm_gpio").c_str(), "0x1"), -1);
}

// With no sandbox root (the system's own "/", here a child closed into the sandbox) a chip
// table found at /simebox is no stand-in: the node itself is written.
TEST_F(PmNode, WithoutASandboxRootTheNodeIsWrittenWhateverSimeboxHolds)
{
    sb.Write("/sys/class/scsi_host/host3/velm_pm_gpio", "old text");
    sb.Write("/simebox/host3.gpio", "200 1 3\n");
    // chroot and the root setting act on a whole process, so they are confined to a child. It
    // leaves by _exit, which skips the destructors and exit handlers inherited from the test run.
    // Status 2 means the chroot was refused, which takes privilege, and 1 means the node write
    // failed.
    pid_t pid = fork();
    if (pid == 0) {
        if (chroot(sb.Root().c_str()) != 0 || chdir("/") != 0)
            _exit(2);
        VLIBCRootSet(nullptr);
        _exit(PlatPmNodeWrite("/sys/class/scsi_host/host3/velm_pm_gpio", "0x80") == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(sb.Read("/sys/class/scsi_host/host3/velm_pm_gpio"), "0x80");
    EXPECT_FALSE(sb.Exists("/simebox/journal"));
}

TEST_F(PmNode, SimulatedChipAnswersItsTableAndJournals)
{
    sb.Write("/sys/class/scsi_host/host3/velm_pm_gpio", "");
    // Words and answers are hexadecimal without a prefix. Writing 0x200 answers 1 the first time
    // and 3 from the second time on.
    sb.Write("/simebox/host3.gpio", "# word answers\n200 1 3\n900 20\n");
    // Makes the fourth write to host3 fail, counting every word written and not just repeats of
    // one: 0x200, 0x200, 0xb00, then 0x900.
    sb.Write("/simebox/faults", "fail write host3 4\n");
    EXPECT_EQ(PlatPmNodeWrite(node.c_str(), "0x200"), 0);
    EXPECT_EQ(sb.Read("/sys/class/scsi_host/host3/velm_pm_gpio"), "gpio=0x1\n");
    PLATPauseMs(5);
    EXPECT_EQ(PlatPmNodeWrite(node.c_str(), "0x200"), 0);
    EXPECT_EQ(sb.Read("/sys/class/scsi_host/host3/velm_pm_gpio"), "gpio=0x3\n");
    EXPECT_EQ(PlatPmNodeWrite(node.c_str(), "0xb00"), 0);  // no line: no answer
    EXPECT_EQ(sb.Read("/sys/class/scsi_host/host3/velm_pm_gpio"), "");
    EXPECT_EQ(PlatPmNodeWrite(node.c_str(), "0x900"), -1);  // the 4th write fails
    EXPECT_EQ(errno, EIO);
    EXPECT_EQ(PlatPmNodeWrite(node.c_str(), "0x200"), 0);  // sequences repeat their last value
    EXPECT_EQ(sb.Read("/sys/class/scsi_host/host3/velm_pm_gpio"), "gpio=0x3\n");
    // One line per write: host, word, time and outcome, with the failed write included. The 5 ms
    // pause after the first write moves the stamp from 50000000 to 50005000.
    EXPECT_EQ(sb.Read("/simebox/journal"),
              "host3\t0x200\t50000000\tok\nhost3\t0x200\t50005000\tok\nhost3\t0xb00\t50005000\tok\n"
              "host3\t0x900\t50005000\tfail\nhost3\t0x200\t50005000\tok\n");
}

TEST(PlatformPmSemKey, TestsChooseTheirBase)
{
    EXPECT_EQ(PlatPmSemKey(3), 0x89877281u + 3u);
    PlatPmSemKeyBaseSet(0x1000);
    EXPECT_EQ(PlatPmSemKey(3), 0x1003u);
    // Zero brings the default base back, which also keeps the chosen base from reaching later
    // tests in this process.
    PlatPmSemKeyBaseSet(0);
    EXPECT_EQ(PlatPmSemKey(0), PLAT_PM_SEM_KEY_BASE);
}

TEST(PlatformClock, MicrosecondPausesAddUp)
{
    PLATClockVirtual(2);
    PLATPauseUs(10);
    PLATPauseMs(1);
    EXPECT_EQ(PLATPauseCount(), 2u);
    EXPECT_EQ(PLATPauseTotalUs(), 1010u);
    // 10 us and 1 ms make 1010 us, of which only the whole millisecond counts here. The clock
    // began at 2 s, so it then reads 2000000 + 1010 us.
    EXPECT_EQ(PLATPauseTotalMs(), 1u);
    EXPECT_EQ(PLATTimeNowUs(), 2001010u);
    PLATClockReal();
}

}  // namespace
