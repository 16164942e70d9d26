// The kernel's process status files, the appliance's process listing (a fake ps
// under the sandbox root) and the kernel-module test.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "sandbox.hpp"
#include "vlib/error.h"
#include "vlib/proc.h"

using velmtest::Sandbox;

namespace {

// Field order of a current kernel: Umask, Tgid, Ngid and Pid come before PPid.
const char kModernStatus[] =
    "Name:\tstoragehandler.\n"
    "Umask:\t0022\n"
    "State:\tS (sleeping)\n"
    "Tgid:\t4242\n"
    "Ngid:\t0\n"
    "Pid:\t4242\n"
    "PPid:\t17\n"
    "TracerPid:\t0\n"
    "Uid:\t1001\t1002\t1003\t1004\n"
    "Gid:\t2001\t2002\t2003\t2004\n"
    "FDSize:\t64\n";

std::string Without(std::string text, const std::string &field)
{
    size_t at = text.find(field);
    return text.erase(at, text.find('\n', at) - at + 1);
}

std::string Replaced(std::string text, const std::string &from, const std::string &to)
{
    return text.replace(text.find(from), from.size(), to);
}

}  // namespace

TEST(ProcStatus, ReadsFieldsByNameWhateverTheirOrder)
{
    Sandbox sb;
    sb.Write("/proc/4242/status", kModernStatus);
    VLIB_PROC_INFO *info = nullptr;
    ASSERT_EQ(VLIBCProcGetByPid(4242, &info), 0);
    EXPECT_EQ(info->pid, 4242);
    EXPECT_EQ(info->ppid, 17);
    EXPECT_STREQ(info->name, "storagehandler.");
    EXPECT_EQ(info->state, 'S');
    EXPECT_EQ(info->uid, 1001);
    EXPECT_EQ(info->euid, 1002);
    EXPECT_EQ(info->gid, 2001);
    EXPECT_EQ(info->egid, 2002);
    VLIBCProcInfoFree(info);
    VLIBCProcInfoFree(nullptr);
}

TEST(ProcStatus, MissingOrBrokenFieldsFail)
{
    Sandbox sb;
    struct Case {
        std::string status;
        const char *logged;
    } cases[] = {
        {Without(kModernStatus, "Gid:"), nullptr},
        {Without(kModernStatus, "PPid:"), nullptr},
        {Replaced(kModernStatus, "Uid:\t1001\t1002\t1003\t1004", "Uid:\t1001"), "Fail to parse Uid from Uid:\t1001["},
        {Replaced(kModernStatus, "PPid:\t17", "PPid:\tx"), "Fail to parse PPid from PPid:\tx[0x8100 "},
        {Replaced(kModernStatus, "Name:\tstoragehandler.", "Name:"), "Fail to parse Name"},
    };
    for (const Case &c : cases) {
        velmtest::LogCapture log;
        sb.Write("/proc/77/status", c.status);
        VLIB_PROC_INFO *info = nullptr;
        VLIBCErrSet(0);
        EXPECT_EQ(VLIBCProcGetByPid(77, &info), -1) << c.status;
        EXPECT_EQ(info, nullptr);
        EXPECT_EQ(VLIBCErrGet(), 0x8100);
        if (c.logged) {
            EXPECT_TRUE(log.Contains(c.logged)) << log.All();
        }
    }
    VLIB_PROC_INFO *info = nullptr;
    EXPECT_EQ(VLIBCProcGetByPid(78, &info), -1) << "no such process";
    EXPECT_EQ(VLIBCErrGet(), 0x8100);
    EXPECT_EQ(VLIBCProcGetByPid(0, &info), -1);
    EXPECT_EQ(VLIBCErrGet(), 0x0D00);
    EXPECT_EQ(VLIBCProcGetByPid(4242, nullptr), -1);
    EXPECT_EQ(VLIBCErrGet(), 0x0D00);
}

TEST(ProcStatus, ReadsTheRealKernelFileOfThisProcess)
{
    Sandbox sb;
    sb.Mkdir("/proc");
    std::string own = "/proc/" + std::to_string(getpid());
    std::filesystem::create_directory_symlink(own, sb.Path(own));
    VLIB_PROC_INFO *info = nullptr;
    ASSERT_EQ(VLIBCProcGetByPid(getpid(), &info), 0);
    EXPECT_EQ(info->ppid, getppid());
    EXPECT_EQ(info->uid, (int)getuid());
    EXPECT_EQ(info->egid, (int)getegid());
    VLIBCProcInfoFree(info);
}

class ProcListing : public ::testing::Test {
protected:
    void SetUp() override
    {
        sb.Mkdir("/tmp");
        sb.Mkdir("/dev");
        std::filesystem::create_symlink("/dev/null", sb.Path("/dev/null"));
        sb.Write("/listing",
                 "  PID USER       VSZ STAT COMMAND\n"
                 "  101 root      1000 S    /usr/sbin/smbd -D\n"
                 "  102 root      1000 S    /usr/sbin/smbd -D\n"
                 "  150 root       900 S    /usr/sbin/nmbd\n"
                 "  160 root       900 S    grep smbd\n"
                 "  170 root       900 S    /bin/grep 'smbd'\n"
                 "  180 root       900 S    /bin/odd a'b;touch x -q\n");
        sb.Script("/bin/ps", "echo \"$@\" >> " + sb.Path("/ps.args") + "\ncat " + sb.Path("/listing") + "\n");
    }
    Sandbox sb;
};

TEST_F(ProcListing, CountsMatchingProcessesAndStoresUpToMaxPids)
{
    int pids[4] = {-1, -1, -1, -1};
    EXPECT_EQ(VLIBCPs("smbd", pids, 4), 2) << "the filter's own grep lines are skipped";
    EXPECT_EQ(pids[0], 101);
    EXPECT_EQ(pids[1], 102);
    EXPECT_EQ(pids[2], -1);
    int one[1] = {-1};
    EXPECT_EQ(VLIBCPs("smbd", one, 1), 2);
    EXPECT_EQ(one[0], 101);
    EXPECT_EQ(VLIBCPs("smbd", nullptr, 0), 2);
    EXPECT_EQ(VLIBCPs("afpd", pids, 4), 0);
    EXPECT_EQ(sb.Read("/ps.args"), "-Iwww\n-Iwww\n-Iwww\n-Iwww\n");
    EXPECT_TRUE(sb.List("/tmp").empty()) << "no temporary file";
}

TEST_F(ProcListing, NamesAreMatchedLiterallyNeverInterpreted)
{
    int pids[2] = {};
    EXPECT_EQ(VLIBCPs("a'b;touch x", pids, 2), 1);
    EXPECT_EQ(pids[0], 180);
    EXPECT_EQ(VLIBCPs("-q", pids, 2), 1) << "a leading dash is no option";
    EXPECT_EQ(VLIBCPs("s.bd", pids, 2), 0) << "no pattern characters";
    EXPECT_FALSE(sb.Exists("/x"));
    EXPECT_EQ(VLIBCProcIsAlive("nmbd"), 1);
    EXPECT_EQ(VLIBCProcIsAlive("afpd"), 0);
    VLIBCErrSet(0);
    EXPECT_EQ(VLIBCProcIsAlive(nullptr), 0);
    EXPECT_EQ(VLIBCErrGet(), 0x0D00);
}

TEST_F(ProcListing, NameIsRunningIgnoresGrepLines)
{
    sb.Write("/listing", "  160 root       900 S    grep httpd\n  150 root  900 S  nmbd\n");
    EXPECT_EQ(VLIBCProcNameIsRunning("nmbd"), 1);
    EXPECT_EQ(VLIBCProcNameIsRunning("httpd"), 0);
    EXPECT_EQ(VLIBCProcNameIsRunning(nullptr), 0);
    EXPECT_EQ(sb.Read("/ps.args"), "-I\n-I\n");
}

TEST_F(ProcListing, MissingListingToolCountsNothing)
{
    std::filesystem::remove(sb.Path("/bin/ps"));
    int pids[2];
    EXPECT_EQ(VLIBCPs("smbd", pids, 2), 0);
    EXPECT_EQ(VLIBCProcNameIsRunning("smbd"), 0);
}

TEST(ProcModule, LoadedMeansADirectoryUnderSysModule)
{
    Sandbox sb;
    sb.Mkdir("/sys/module/loop");
    sb.Write("/sys/module/odd", "");
    struct Case {
        const char *name;
        int ret;
        int code;
    } cases[] = {{"loop", 1, 0},          {"absent", 0, 0},    {"odd", -1, 0xA000},
                 {"", -1, 0x0D00},        {nullptr, -1, 0x0D00}, {"../module/loop", -1, 0x0D00}};
    for (const Case &c : cases) {
        VLIBCErrSet(0);
        EXPECT_EQ(VLIBCProcModuleIsLoad(c.name), c.ret) << (c.name ? c.name : "(null)");
        EXPECT_EQ(VLIBCErrGet(), c.code) << (c.name ? c.name : "(null)");
    }
}
