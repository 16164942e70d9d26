// The high-availability loader against a small library (tests/support/helpers/ha_loader.c)
// with the symbols the loader looks up.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "ha_internal.hpp"
#include "platform/ioprio.h"
#include "planted.hpp"
#include "sandbox.hpp"
#include "vlib/error.h"
#include "vlib/ha.h"

using velmtest::Sandbox;

namespace {

// Puts a helper library at the path the loader opens and makes it log to a sandbox file, so that a
// test can tell which calls reached it. Flag files, settings and the caller's command name are
// sandbox files too. The variables that steer the helper belong to the whole process and outlive a
// fixture, so they are set or cleared before a test and removed after it.
class HALoader : public ::testing::Test {
protected:
    void SetUp() override
    {
        sb.Mkdir("/tmp");
        setenv("FAKE_HA_LOG", sb.Path("/ha.log").c_str(), 1);
        unsetenv("FAKE_HA_INIT");
    }
    void TearDown() override
    {
        unsetenv("FAKE_HA_LOG");
        unsetenv("FAKE_HA_INIT");
    }
    void BuildLibrary(bool partial = false)
    {
        sb.Mkdir("/usr/velm/velmha/lib");
        // copy_file refuses a target that exists, so a test can build the library only once. The
        // partial helper lacks symbols that the loader looks up.
        std::filesystem::copy_file(partial ? VELM_HELPER_HA_LOADER_PARTIAL : VELM_HELPER_HA_LOADER, LibPath());
    }
    std::string LibPath() { return sb.Path(VELM_HA_LIB_PATH); }
    bool Loaded()
    {
        // RTLD_NOLOAD opens nothing and gives a handle only if the library is already in the
        // process. That handle counts as a reference, so it is closed at once; otherwise the check
        // itself would keep the library loaded.
        void *h = dlopen(LibPath().c_str(), RTLD_LAZY | RTLD_NOLOAD);
        if (h)
            dlclose(h);
        return h != nullptr;
    }
    void Running() { sb.Write("/tmp/.ha.running", ""); }
    // Only the Name line differs between calls. It is written for this process's own pid, as the
    // test is the caller whose name the loader looks up.
    void OwnCommandName(const std::string &name)
    {
        sb.Write("/proc/" + std::to_string(getpid()) + "/status",
                 "Name:\t" + name + "\nUmask:\t0022\nState:\tR (running)\nTgid:\t1\nPPid:\t1\n"
                 "Uid:\t0\t0\t0\t0\nGid:\t0\t0\t0\t0\n");
    }

    Sandbox sb;
};

}  // namespace

// The cases go down in rank. The running flag wins even over the other flag and a "no" in the
// settings, then the not-running flag wins over two "yes" settings. Without flags both settings
// must say yes, in upper or lower case; anything else answers 0 and leaves the not-running flag.
TEST_F(HALoader, RunningTestFollowsFlagFilesThenSettings)
{
    struct Case {
        bool running, notRunning;
        const char *defaults, *settings;
        int answer;
        bool flagCreated;
    } cases[] = {
        {true, true, "support_ha=\"no\"\n", "", 1, true},
        {false, true, "support_ha=\"yes\"\n", "runha=\"yes\"\n", 0, true},
        {false, false, "support_ha=\"YES\"\n", "runha=\"Yes\"\n", 1, false},
        {false, false, "support_ha=\"yes\"\n", "runha=\"no\"\n", 0, true},
        {false, false, "maxdisks=\"4\"\n", "runha=\"yes\"\n", 0, true},
        {false, false, nullptr, nullptr, 0, true},
    };
    for (const Case &c : cases) {
        std::filesystem::remove_all(sb.Path("/tmp"));
        std::filesystem::remove_all(sb.Path("/etc"));
        std::filesystem::remove_all(sb.Path("/etc.defaults"));
        sb.Mkdir("/tmp");
        if (c.running)
            sb.Write("/tmp/.ha.running", "");
        if (c.notRunning)
            sb.Write("/tmp/.ha.not.running", "");
        if (c.defaults)
            sb.Write("/etc.defaults/velminfo.conf", c.defaults);
        if (c.settings)
            sb.Write("/etc/velminfo.conf", c.settings);
        // A recognisable error is put in first. Looking for flags and settings that are missing
        // must not disturb it.
        VLIBCErrSetEx(0x0400, "caller.cpp", 9);
        EXPECT_EQ(VELMHAIsRunning(), c.answer) << c.defaults;
        EXPECT_EQ(sb.Exists("/tmp/.ha.not.running"), c.flagCreated) << c.defaults;
        EXPECT_EQ(VLIBCErrGet(), 0x0400) << "the error record stays as the caller had it";
    }
}

/* Settings that cannot be read (a folder in the file's place, a read error) answer this test
 * only: no flag is left behind, and the next test reads the settings again. */
TEST_F(HALoader, UnreadableSettingsLeaveNoNotRunningFlag)
{
    sb.Mkdir("/tmp");
    for (const char *unreadable : {"/etc.defaults/velminfo.conf", "/etc/velminfo.conf"}) {
        SCOPED_TRACE(unreadable);
        std::filesystem::remove_all(sb.Path("/etc"));
        std::filesystem::remove_all(sb.Path("/etc.defaults"));
        sb.Write("/etc.defaults/velminfo.conf", "support_ha=\"yes\"\n");
        sb.Write("/etc/velminfo.conf", "runha=\"yes\"\n");
        std::filesystem::remove(sb.Path(unreadable));
        sb.Mkdir(unreadable);
        EXPECT_EQ(VELMHAIsRunning(), 0);
        EXPECT_FALSE(sb.Exists("/tmp/.ha.not.running"));
        std::filesystem::remove(sb.Path(unreadable));
        sb.Write(unreadable, std::string(unreadable).find("defaults") != std::string::npos
                                 ? "support_ha=\"yes\"\n"
                                 : "runha=\"yes\"\n");
        EXPECT_EQ(VELMHAIsRunning(), 1) << "read again once it reads";
    }
}

TEST_F(HALoader, OnlyARunningFlagThisSystemCouldHaveWrittenCounts)
{
    sb.Write("/etc/real_flag", "");
    for (const velmtest::PlantedKind &kind : velmtest::kPlantedKinds) {
        SCOPED_TRACE(kind.name);
        std::filesystem::remove_all(sb.Path("/tmp"));
        sb.Mkdir("/tmp");
        velmtest::Plant(sb, "/tmp/.ha.running", kind, sb.Path("/etc/real_flag"), "");
        // There are no settings in this test, so a flag that does not count leads to their default
        // answer: 0, with the not-running flag made.
        EXPECT_EQ(VELMHAIsRunning(), 0);
        EXPECT_TRUE(sb.Exists("/tmp/.ha.not.running"));
    }
}

/* Where hard links are not protected another user can name root's own file of /tmp (a setting
 * copy) as either flag; once root replaces the copy the name is root's file of one name, but no
 * maker's record names it there: the settings answer. */
TEST_F(HALoader, NoSecondNameOfRootsFileIsTakenForAFlag)
{
    sb.Mkdir("/tmp");
    // Writable for everyone with the sticky bit, as a system's shared temporary folder is.
    ASSERT_EQ(chmod(sb.Path("/tmp").c_str(), 01777), 0);
    velmtest::PlantSecondNameOfRootsFile(sb.Path("/tmp/.ha.running"), "");
    EXPECT_EQ(VELMHAIsRunning(), 0) << "the settings say no";
    std::filesystem::remove(sb.Path("/tmp/.ha.running"));
    // The first call found no settings and left its own not-running flag. Both names have to be
    // gone before the second half plants one of them again.
    std::filesystem::remove(sb.Path("/tmp/.ha.not.running"));
    sb.Write("/etc.defaults/velminfo.conf", "support_ha=\"yes\"\n");
    sb.Write("/etc/velminfo.conf", "runha=\"yes\"\n");
    velmtest::PlantSecondNameOfRootsFile(sb.Path("/tmp/.ha.not.running"), "");
    EXPECT_EQ(VELMHAIsRunning(), 1) << "the settings say yes";
}

TEST_F(HALoader, OnlyANotRunningFlagThisSystemWroteTurnsTheTestOff)
{
    ASSERT_EQ(chmod(sb.Path("/tmp").c_str(), 01777), 0);
    sb.Write("/etc/real_flag", "", 0600);
    const std::string flag = sb.Path("/tmp/.ha.not.running");
    for (const velmtest::HostilePlant &p : velmtest::kHostilePlants) {
        SCOPED_TRACE(p.name);
        velmtest::HostFileState outside = velmtest::StateOf(sb.Path("/etc/real_flag"));
        // The order matters: the unconfigured round comes last, so the flag checked after the loop
        // is one that this system made.
        for (bool configured : {true, false}) {
            unlink(flag.c_str());
            std::filesystem::remove_all(sb.Path("/etc.defaults"));
            // Only the settings file goes, since the file that the planted flags refer to lies in
            // the same folder.
            std::filesystem::remove_all(sb.Path("/etc/velminfo.conf"));
            if (configured) {
                sb.Write("/etc.defaults/velminfo.conf", "support_ha=\"yes\"\n");
                sb.Write("/etc/velminfo.conf", "runha=\"yes\"\n");
            }
            p.plant(flag, sb.Path("/etc/real_flag"), "");
            double t0 = velmtest::MonotonicSeconds();
            EXPECT_EQ(VELMHAIsRunning(), configured ? 1 : 0);
            // An open that blocks, as on a FIFO without a writer, would exceed this.
            EXPECT_LT(velmtest::MonotonicSeconds() - t0, 2.0);
            EXPECT_EQ(velmtest::StateOf(sb.Path("/etc/real_flag")), outside);
        }
        // Not configured: the planted flag was set aside and this system's own made.
        struct stat st;
        ASSERT_EQ(lstat(flag.c_str(), &st), 0);
        // A regular file of root's, with one name and no write permission for group or others.
        EXPECT_TRUE(S_ISREG(st.st_mode) && st.st_uid == 0 && st.st_nlink == 1 && !(st.st_mode & 022));
    }
}

// The kernel keeps 15 characters of a command name, so a longer listed name is known only by its
// first 15, as in "storagehandler.". The 9 characters of "iscsi.cgi" fit and must match whole:
// neither "iscsi.cg" nor "iscsi.cgix" counts.
TEST_F(HALoader, StorageCallersAreListedProgramsCutAsTheKernelCutsThem)
{
    Running();
    struct Case {
        const char *name;
        int answer;
    } cases[] = {{"storagehandler.", 1}, {"iscsi.cgi", 1},  {"volumehandler.c", 1},
                 {"iscsihandler.cg", 1}, {"storage", 0},    {"s", 0},
                 {"iscsi.cg", 0},        {"bash", 0},       {"iscsi.cgix", 0}};
    for (const Case &c : cases) {
        OwnCommandName(c.name);
        EXPECT_EQ(VELMHAIsStorageCGICaller(), c.answer) << c.name;
    }
    std::filesystem::remove(sb.Path("/tmp/.ha.running"));
    sb.Write("/tmp/.ha.not.running", "");
    OwnCommandName("storagehandler.");
    EXPECT_EQ(VELMHAIsStorageCGICaller(), 0) << "only while the service runs";
}

// Without the service a wrapper answers with its own unavailable value, -1 or 0, and leaves the
// caller's buffer alone. VELMHADlGetFP and VELMHADlInit give -2 here, which sets this case apart
// from the -1 of a failed load.
TEST_F(HALoader, WithoutTheServiceNothingIsLoaded)
{
    BuildLibrary();
    sb.Write("/tmp/.ha.not.running", "");
    char buf[16] = "untouched";
    EXPECT_EQ(VELMHADlGetHeartbeatIF(buf, sizeof(buf)), -1);
    EXPECT_STREQ(buf, "untouched");
    EXPECT_EQ(VELMHADlLogMessageSend(1, 2, "admin", "x"), -1);
    EXPECT_EQ(VELMHADlLogMessageWrite(1, 2, "admin", "x"), -1);
    EXPECT_EQ(VELMHADlNodeRoleGet(), 0);
    EXPECT_EQ(VELMHADlDrbdNameGet("space1", buf, sizeof(buf)), -1);
    EXPECT_EQ(VELMHADlSpaceCreate("space1", "/dev/md2"), -1);
    EXPECT_EQ(VELMHADlSpaceDelete("space1"), -1);
    EXPECT_EQ(VELMHADlSpaceExpandResize("space1", "/dev/md2"), -1);
    EXPECT_EQ(VELMHADlGetPartitionSize("sda", 2), 0u);
    void *fp = nullptr;
    EXPECT_EQ(VELMHADlGetFP("HANodeRoleGet", &fp), -2);
    EXPECT_EQ(VELMHADlInit(), -2);
    EXPECT_FALSE(sb.Exists("/ha.log")) << "the library was never opened";
    EXPECT_EQ(gHADLHandleRef, 0);
}

// The helper's answers mostly differ from one another, so a wrapper that reached the wrong
// function would show.
TEST_F(HALoader, WrappersReachTheLibraryAndUnloadItAfterEachCall)
{
    BuildLibrary();
    Running();
    char buf[128] = {};
    EXPECT_EQ(VELMHADlGetHeartbeatIF(buf, 16), 0);
    EXPECT_STREQ(buf, "eth1");
    EXPECT_FALSE(Loaded());
    EXPECT_EQ(VELMHADlDrbdNameGet("space1", buf, sizeof(buf)), 0);
    EXPECT_STREQ(buf, "drbd-space1");
    EXPECT_EQ(VELMHADlLogMessageSend(3, 7, "admin", "disk full"), 1);
    EXPECT_EQ(VELMHADlLogMessageWrite(4, 8, "guest", "hello"), 2);
    EXPECT_EQ(VELMHADlNodeRoleGet(), 3);
    EXPECT_EQ(VELMHADlSpaceCreate("space2", "/dev/vg1/lv"), 0);
    EXPECT_EQ(VELMHADlSpaceDelete("space2"), 0);
    EXPECT_EQ(VELMHADlSpaceExpandResize("space2", "/dev/vg1/lv"), 5);
    // Wider than 32 bits on purpose: cut to 32 bits the size would come out as 3.
    EXPECT_EQ(VELMHADlGetPartitionSize("sda", 3), 0x100000003ULL);
    EXPECT_EQ(gHADLHandleRef, 0);
    EXPECT_EQ(gHADLHandle, nullptr);
    EXPECT_FALSE(Loaded());
    std::string log = sb.Read("/ha.log");
    EXPECT_NE(log.find("send 3 7 admin disk full"), std::string::npos) << log;
    EXPECT_NE(log.find("write 4 8 guest hello"), std::string::npos) << log;
    EXPECT_NE(log.find("create space2 /dev/vg1/lv"), std::string::npos) << log;
}

TEST_F(HALoader, MissingSymbolsGiveTheUnavailableValueAndLeaveNoReference)
{
    BuildLibrary(true);
    Running();
    // Noted first because the priority must be unchanged on the path where a symbol is missing as
    // well.
    int niceBefore = getpriority(PRIO_PROCESS, 0);
    EXPECT_EQ(VELMHADlNodeRoleGet(), 0);
    EXPECT_EQ(VELMHADlGetPartitionSize("sda", 0), 0u);
    EXPECT_EQ(gHADLHandleRef, 0);
    EXPECT_FALSE(Loaded());
    EXPECT_EQ(getpriority(PRIO_PROCESS, 0), niceBefore);
    // Points at itself so that it is not NULL before the call; the NULL found afterwards was
    // therefore written by the loader.
    void *fp = &fp;
    // A missing symbol is still a success here, with a NULL pointer and one reference held. The
    // caller has to test the pointer and call VELMHADlClose in either case.
    ASSERT_EQ(VELMHADlGetFP("HANodeRoleGet", &fp), 0);
    EXPECT_EQ(fp, nullptr);
    EXPECT_EQ(gHADLHandleRef, 1);
    VELMHADlClose();
    EXPECT_FALSE(Loaded());
    VLIBCErrSet(0);
    EXPECT_EQ(VELMHADlGetFP("HANodeRoleGet", nullptr), -1);
    EXPECT_EQ(VLIBCErrGet(), 0x0D00);
}

TEST_F(HALoader, ReferencesNestAndBrokenLibrariesAreClosedAgain)
{
    velmtest::LogCapture log;
    Running();
    // The service runs but no library is there yet, which gives -1 and not the -2 of a stopped
    // service.
    EXPECT_EQ(VELMHADlInit(), -1);
    EXPECT_TRUE(log.Contains("Failed to dlopen."));
    BuildLibrary();

    ASSERT_EQ(VELMHADlInit(), 0);
    ASSERT_EQ(VELMHADlInit(), 0);
    EXPECT_EQ(gHADLHandleRef, 2);
    VELMHADlClose();
    EXPECT_TRUE(Loaded()) << "one reference still holds it";
    VELMHADlClose();
    EXPECT_FALSE(Loaded());
    // One close more than there were opens: the count must stay at 0 and not go below.
    VELMHADlClose();
    EXPECT_EQ(gHADLHandleRef, 0);

    // A count below 0 is put in by hand. The next init reports it and starts again from 0, so the
    // result is 1 and not -2.
    gHADLHandleRef = -3;
    ASSERT_EQ(VELMHADlInit(), 0);
    EXPECT_TRUE(log.Contains("gHADLHandleRef < 0."));
    EXPECT_EQ(gHADLHandleRef, 1);
    VELMHADlClose();

    // The library opens but its own initialisation fails. The loader must close it again and clear
    // the handle, or it would stay loaded with no reference to release.
    setenv("FAKE_HA_INIT", "-1", 1);
    EXPECT_EQ(VELMHADlInit(), -1);
    EXPECT_TRUE(log.Contains("Failed to HAEnvPathInit."));
    EXPECT_EQ(gHADLHandle, nullptr);
    EXPECT_FALSE(Loaded());
    void *fp = nullptr;
    EXPECT_EQ(VELMHADlGetFP("HANodeRoleGet", &fp), -1);
    EXPECT_TRUE(log.Contains("Failed to VELMHADlGetFP: HANodeRoleGet."));
}

TEST_F(HALoader, StorageCallersRunTheCallAtRaisedPriority)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "raising priorities needs the superuser";
    BuildLibrary();
    Running();
    OwnCommandName("storagehandler.");
    int nice = 0, ioprio = 0;
    // Noted before the call, to be compared with what is in force after it.
    ASSERT_EQ(VELMHAGetPriority(&nice, &ioprio), 1);
    EXPECT_EQ(VELMHADlNodeRoleGet(), 3);
    std::string log = sb.Read("/ha.log");
    // The helper logs the priority it runs under, so this shows the values during the call. The
    // checks below show that they are put back afterwards.
    EXPECT_NE(log.find("role nice=-15 ioprio=8192"), std::string::npos) << log;
    // 99 is no valid nice value, so a result that was not filled in would be noticed.
    int niceAfter = 99, ioprioAfter = 99;
    ASSERT_EQ(VELMHAGetPriority(&niceAfter, &ioprioAfter), 1);
    EXPECT_EQ(niceAfter, nice);
    EXPECT_EQ(ioprioAfter, ioprio);

    OwnCommandName("bash");
    EXPECT_EQ(VELMHADlNodeRoleGet(), 3);
    log = sb.Read("/ha.log");
    EXPECT_NE(log.find("role nice=" + std::to_string(nice) + " ioprio=" + std::to_string(ioprio)),
              std::string::npos)
        << log;
    // This function answers 1 for success and 0 for failure, unlike the wrappers that return 0
    // when they succeed.
    EXPECT_EQ(VELMHAGetPriority(nullptr, &ioprio), 0);
    EXPECT_EQ(VLIBCErrGet(), 0x0D00);
}
