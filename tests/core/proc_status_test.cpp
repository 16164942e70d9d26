// The kernel's process status files, the appliance's process listing (a fake ps
// under the sandbox root) and the kernel-module test.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "ps_fake.hpp"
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

// Drops the first line containing field, newline included. The search is for plain text: "Pid:"
// would also match inside "PPid:", so the first match has to be the wanted line. A field that does
// not occur makes erase throw.
std::string Without(std::string text, const std::string &field)
{
    size_t at = text.find(field);
    return text.erase(at, text.find('\n', at) - at + 1);
}

// Changes the first match only; a text that does not occur makes replace throw, so a mistyped case
// cannot pass unnoticed.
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
    // Fifteen characters, the longest process name the kernel keeps, and the final dot belongs to
    // it.
    EXPECT_STREQ(info->name, "storagehandler.");
    EXPECT_EQ(info->state, 'S');
    // The status file lists the real, effective, saved and file system ids in this order. All
    // eight values differ, so a mixed-up column or line would show.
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
        // Null where only the return value and the error code are checked.
        const char *logged;
    } cases[] = {
        {Without(kModernStatus, "Gid:"), nullptr},
        {Without(kModernStatus, "PPid:"), nullptr},
        {Replaced(kModernStatus, "Uid:\t1001\t1002\t1003\t1004", "Uid:\t1001"), "Fail to parse Uid from Uid:\t1001["},
        {Replaced(kModernStatus, "PPid:\t17", "PPid:\tx"), "Fail to parse PPid from PPid:\tx[0x8100 "},
        {Replaced(kModernStatus, "Name:\tstoragehandler.", "Name:"), "Fail to parse Name"},
    };
    for (const Case &c : cases) {
        // A new capture for each case, so a message from an earlier one cannot satisfy this check.
        velmtest::LogCapture log;
        sb.Write("/proc/77/status", c.status);
        VLIB_PROC_INFO *info = nullptr;
        VLIBCErrSet(0);
        EXPECT_EQ(VLIBCProcGetByPid(77, &info), -1) << c.status;
        // On failure the caller's pointer stays null, so there is nothing to free.
        EXPECT_EQ(info, nullptr);
        EXPECT_EQ(VLIBCErrGet(), 0x8100);
        if (c.logged) {
            EXPECT_TRUE(log.Contains(c.logged)) << log.All();
        }
    }
    VLIB_PROC_INFO *info = nullptr;
    EXPECT_EQ(VLIBCProcGetByPid(78, &info), -1) << "no such process";
    EXPECT_EQ(VLIBCErrGet(), 0x8100);
    // A pid of 0 is a bad argument and gets another code than a process whose file cannot be read.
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
    // Links this process's real directory into the sandbox, so the parser meets the format of the
    // running kernel and not just the sample above.
    std::filesystem::create_directory_symlink(own, sb.Path(own));
    VLIB_PROC_INFO *info = nullptr;
    ASSERT_EQ(VLIBCProcGetByPid(getpid(), &info), 0);
    EXPECT_EQ(info->ppid, getppid());
    EXPECT_EQ(info->uid, (int)getuid());
    EXPECT_EQ(info->egid, (int)getegid());
    VLIBCProcInfoFree(info);
}

// Puts a fixed listing of pid, user and command in place of the system's, so the counts do not
// depend on what runs on the test machine.
class ProcListing : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Has to exist for the later check that a listing leaves no temporary file in it.
        sb.Mkdir("/tmp");
        sb.Mkdir("/dev");
        std::filesystem::create_symlink("/dev/null", sb.Path("/dev/null"));
        // Two real smbd processes among near misses: two greps for the name, an smbd run by user
        // 1024, and a line whose arguments hold shell characters.
        velmtest::PsLines(sb, "  101 root     /usr/sbin/smbd -D\n"
                              "  102 root     /usr/sbin/smbd -D\n"
                              "  150 root     /usr/sbin/nmbd\n"
                              "  160 root     grep smbd\n"
                              "  170 root     /bin/grep 'smbd'\n"
                              "  175 1024     /volume1/homes/eve/smbd\n"
                              "  180 root     /bin/odd a'b;touch x -q\n");
        velmtest::PsInstall(sb);
    }
    Sandbox sb;
};

TEST_F(ProcListing, CountsTheSystemsProcessesOfTheNameAndStoresUpToMaxPids)
{
    int pids[4] = {-1, -1, -1, -1};
    EXPECT_EQ(VLIBCPs("smbd", pids, 4), 2) << "grep's lines and another user's smbd are no smbd";
    EXPECT_EQ(pids[0], 101);
    EXPECT_EQ(pids[1], 102);
    EXPECT_EQ(pids[2], -1);
    int one[1] = {-1};
    // The return value counts all matches even when the array is smaller; only the first pid is
    // stored.
    EXPECT_EQ(VLIBCPs("smbd", one, 1), 2);
    EXPECT_EQ(one[0], 101);
    EXPECT_EQ(VLIBCPs("smbd", nullptr, 0), 2);
    EXPECT_EQ(VLIBCPs("/usr/sbin/smbd", nullptr, 0), 2) << "a path names its base name";
    EXPECT_EQ(VLIBCPs("afpd", pids, 4), 0);
    // The text occurs in the line of pid 180, but after the program's name. If the name were
    // pasted into a shell command, the touch would leave a file, which is checked below.
    EXPECT_EQ(VLIBCPs("a'b;touch x", pids, 2), 0) << "an argument is no name";
    // As a regular expression s.bd would match smbd; the name is compared as plain text.
    EXPECT_EQ(VLIBCPs("s.bd", pids, 2), 0) << "no pattern characters";
    EXPECT_FALSE(sb.Exists("/x"));
    EXPECT_TRUE(sb.List("/tmp").empty()) << "no temporary file";
    EXPECT_EQ(VLIBCProcIsAlive("nmbd"), 1);
    EXPECT_EQ(VLIBCProcIsAlive("afpd"), 0);
    for (const char *bad : {"", (const char *)nullptr}) {
        VLIBCErrSet(0);
        // A bad name gives 0 just like a process that is not running; only the error code tells
        // the two apart.
        EXPECT_EQ(VLIBCProcIsAlive(bad), 0);
        EXPECT_EQ(VLIBCErrGet(), 0x0D00);
    }
}

/* A process is its own name, run by root: never a text somewhere in a line. */
TEST_F(ProcListing, ADaemonIsMatchedByItsOwnNameNeverByALookAlikeLine)
{
    // A word in braces before the command is the program's name, and it must agree with the
    // command: "{passwd} ftpd -D" and "{ftpd} /usr/bin/passwd" both count 0. It may be cut to 15
    // characters, so {velmstoragemgrd} still agrees with velmstoragemgrd_long.
    struct Case {
        // For a shell the script counts as the name, and options such as -e or -x -u before it are
        // skipped. An option containing c, as in -c or -ec, means that a command follows instead
        // of a script, so nothing matches.
        const char *name, *line;
        // Each case puts a single line in the listing, so this is 1 or 0 and holds for VLIBCPs and
        // VLIBCProcNameIsRunning alike.
        int count;
    } cases[] = {
        {"ftpd", "ftpd: accepting connections", 1},
        {"ftpd", "/usr/sbin/ftpd -D", 1},
        {"ftpd", "sftpd: bob@internal-sftp", 0},
        {"ftpd", "/bin/sh /usr/velm/etc/rc.d/S99ftpd.sh stop", 0},
        {"ftpd", "/usr/bin/vsftpd", 0},
        {"ftpd", "less /tmp/ftpd.log", 0},
        {"sftpd", "sftpd: listener", 1},
        {"sftpd", "less /tmp/sftpd.log", 0},
        {"adsl-connect", "/bin/sh /usr/sbin/adsl-connect", 1},
        {"adsl-connect", "{adsl-connect} /bin/sh /usr/sbin/adsl-connect", 1},
        /* A set-user-ID program a user started under a daemon's name, by argv[0] or by a
         * link of that name: the program is not the daemon. */
        {"ftpd", "{passwd} ftpd -D", 0},
        {"ftpd", "{ftpd} /usr/bin/passwd", 0},
        {"ftpd", "{ftpd} ftpd: accepting connections", 1},
        {"velmstoragemgrd_long", "{velmstoragemgrd} /usr/sbin/velmstoragemgrd_long -d", 1},
        {"adsl-connect", "less /var/log/adsl-connect.log", 0},
        {"adsl-connect", "/bin/sh -e /usr/sbin/adsl-connect", 1},
        {"adsl-connect", "/bin/bash -x -u /usr/sbin/adsl-connect eth0", 1},
        {"adsl-connect", "sh -c adsl-connect", 0},
        {"adsl-connect", "/bin/sh -ec /usr/sbin/adsl-connect", 0},
        {"[nfsd]", "[nfsd]", 1},
        {"/usr/velm/sbin/ddnsd", "/usr/velm/sbin/ddnsd -c /etc/ddns.conf", 1},
        {"/usr/velm/sbin/ddnsd", "vi /usr/velm/sbin/ddnsd.conf", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.name) + " | " + c.line);
        velmtest::PsLines(sb, std::string("  77 root  ") + c.line + "\n");
        EXPECT_EQ(VLIBCPs(c.name, nullptr, 0), c.count);
        EXPECT_EQ(VLIBCProcNameIsRunning(c.name), c.count);
        /* The same process of another user is never the system's. */
        velmtest::PsLines(sb, std::string("  77 1024  ") + c.line + "\n");
        // The same line counted above may now give 0 only because of its user.
        EXPECT_EQ(VLIBCPs(c.name, nullptr, 0), 0);
        EXPECT_EQ(VLIBCProcNameIsRunning(c.name), 0);
    }
}

TEST_F(ProcListing, NameIsRunningAsksTheListingOnce)
{
    EXPECT_EQ(VLIBCProcNameIsRunning("nmbd"), 1);
    EXPECT_EQ(VLIBCProcNameIsRunning("/usr/sbin/httpd"), 0);
    VLIBCErrSet(0);
    EXPECT_EQ(VLIBCProcNameIsRunning(nullptr), 0);
    EXPECT_EQ(VLIBCErrGet(), 0x0D00);
}

// Inherits the working listing with its two smbd lines, so a count of 2 or 0 would mean that the
// failure was overlooked.
class ProcListingFails : public ProcListing,
                         public ::testing::WithParamInterface<velmtest::PsFailure> {};

/* A listing that fails, is cut off or does not parse is an error, never "none running". */
TEST_P(ProcListingFails, IsAFailureNeverAnEmptyListing)
{
    velmtest::PsFail(sb, GetParam());
    int pids[4] = {-1, -1, -1, -1};
    VLIBCErrSet(0);
    EXPECT_EQ(VLIBCPs("smbd", pids, 4), -1);
    EXPECT_EQ(VLIBCErrGet(), 0x0A00);
    // Nothing is stored on failure, even where the output held matching lines.
    EXPECT_EQ(pids[0], -1);
    VLIBCErrSet(0);
    EXPECT_EQ(VLIBCProcNameIsRunning("smbd"), -1);
    EXPECT_EQ(VLIBCErrGet(), 0x0A00);
    VLIBCErrSet(0);
    EXPECT_EQ(VLIBCProcIsAlive("smbd"), -1) << "a failure, never \"not running\"";
    EXPECT_EQ(VLIBCErrGet(), 0x0A00);
}

/* A caller that lets the kernel reap its children (SIGCHLD ignored) still gets the
 * listing's status: a listing that printed whole and then failed is no listing. */
TEST_P(ProcListingFails, FailsAlsoForACallerThatIgnoresSigchld)
{
    velmtest::PsFail(sb, GetParam());
    struct sigaction ignore = {}, saved = {};
    // With SIGCHLD ignored the kernel discards the exit status of children, and a wait for one
    // ends with an error. The listing's failure can be seen only if the call sets another action
    // while it runs.
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(0, sigaction(SIGCHLD, &ignore, &saved));
    const int count = VLIBCPs("smbd", nullptr, 0);
    struct sigaction after = {};
    // One call both puts the test's own action back and fetches the one VLIBCPs left behind, which
    // must again be SIG_IGN.
    sigaction(SIGCHLD, &saved, &after);
    EXPECT_EQ(count, -1);
    EXPECT_EQ(after.sa_handler, SIG_IGN) << "the caller's action came back";
}

// Runs both parameterised tests once per kind of failure and puts its name into the test's name.
INSTANTIATE_TEST_SUITE_P(Proc, ProcListingFails, ::testing::ValuesIn(velmtest::kPsFailures),
                         [](const auto &info) { return std::string(info.param.name); });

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
        // Reset each time, because the cases without an error expect the code to stay 0.
        VLIBCErrSet(0);
        EXPECT_EQ(VLIBCProcModuleIsLoad(c.name), c.ret) << (c.name ? c.name : "(null)");
        EXPECT_EQ(VLIBCErrGet(), c.code) << (c.name ? c.name : "(null)");
    }
}
