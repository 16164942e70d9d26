// Updates cut off, retried or started twice: whatever the earlier run left, the next one
// ends with every planned partition byte-exact new or byte-exact old, and the directory's
// records never overlap.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "powercut.hpp"
#include "resize_fixture.hpp"

namespace velmtest {
namespace {

using UpdaterInterrupt = ResizeFixture;

TEST_F(UpdaterInterrupt, EveryKillPointEndsWholeAfterASecondRun)
{
    UpdaterRun clean = Run();
    ASSERT_EQ(clean.status, 0) << clean.output;
    ASSERT_TRUE(FlashIsNew());
    const std::vector<size_t> points = KillPoints(SimFlashJournal(Root()));
    ASSERT_GT(points.size(), 10u);

    size_t whole = 0;
    std::string broken;
    for (size_t n : points) {
        ResetFlash();
        SimFlashAddFault(Root(), "kill " + std::to_string(n));
        UpdaterRun first = Run();
        bool firstApart = RecordsApart();
        unlink(app->Path("/simflash/faults").c_str());
        UpdaterRun second = Run();
        bool ok = Killed(first) && firstApart && EndsWhole(second) &&
                  !BackupKept();
        if (ok)
            ++whole;
        else
            broken += " " + std::to_string(n) + (firstApart ? "" : "(overlap)") + ":" +
                      std::to_string(first.status) + "/" + std::to_string(second.status) +
                      (BackupKept() ? "(backup kept)" : "") + "\n" +
                      first.output.substr(0, 1500) + "\n" + second.output.substr(0, 1500) + "\n" +
                      second.syslog.substr(second.syslog.size() > 3000 ? second.syslog.size() - 3000 : 0);
    }
    fprintf(stderr, "kill sweep: %zu of %zu kill points end whole after a second run\n", whole,
            points.size());
    EXPECT_EQ(whole, points.size()) << "kill points not whole (point:first/second exit):" << broken;
}

// A power cut at each of the same points: the flash keeps every request made before it, the
// files keep only what the run had made durable (the power-cut library undoes the rest), and
// a second run must still end whole, with no backup and no record of a write left.
TEST_F(UpdaterInterrupt, EveryPowerCutPointEndsWholeAfterASecondRun)
{
    UpdaterRun clean = Run();
    ASSERT_EQ(clean.status, 0) << clean.output;
    const std::vector<size_t> points = KillPoints(SimFlashJournal(Root()));
    ASSERT_GT(points.size(), 10u);

    PowerCut power(Root() + "/.powercut", {Root() + "/dev/mtd", Root() + "/simflash/"});
    size_t whole = 0, undone = 0;
    std::string broken;
    for (size_t n : points) {
        ResetFlash();
        power.Forget();
        SimFlashAddFault(Root(), "kill " + std::to_string(n));
        UpdaterRun first = Run(power.Env());
        undone += power.Cut();
        unlink(app->Path("/simflash/faults").c_str());
        UpdaterRun second = Run();
        bool ok = Killed(first) && EndsWhole(second) && !BackupKept() && !RecordLeft();
        if (ok)
            ++whole;
        else
            broken += " " + std::to_string(n) + ":" + std::to_string(first.status) + "/" +
                      std::to_string(second.status) + (RecordsApart() ? "" : "(overlap)") +
                      (BackupKept() ? "(backup kept)" : "") + (RecordLeft() ? "(record left)" : "") +
                      "\n" + second.output.substr(0, 1500) + "\n" +
                      second.syslog.substr(second.syslog.size() > 3000 ? second.syslog.size() - 3000 : 0) +
                      "\n";
    }
    fprintf(stderr, "power-cut sweep: %zu of %zu cut points end whole after a second run "
                    "(%zu changes not yet durable undone)\n",
            whole, points.size(), undone);
    EXPECT_GT(undone, 0u) << "the cuts undid nothing: the library noted no change";
    EXPECT_EQ(whole, points.size()) << "cut points not whole (point:first/second exit):" << broken;
}

// A run whose roll-back failed keeps its backup; the retry neither overwrites it with the
// damaged flash nor loses it: its own roll-back puts the old flash back byte for byte.
TEST_F(UpdaterInterrupt, KeptBackupIsUsedByTheRetry)
{
    SimFlashAddFault(Root(), "fail WRITE /dev/mtd2 * 5");
    for (int n : {2, 3, 4})  // every attempt of the roll-back to erase zImage
        SimFlashAddFault(Root(), "fail MEMERASE /dev/mtd1 " + std::to_string(n) + " 5");
    UpdaterRun first = Run();
    ASSERT_EQ(first.status, 20) << first.output;
    ASSERT_TRUE(BackupKept());
    ASSERT_NE(ReadSimDevice(Root(), 2), before[2]);  // the failed write erased rd.gz
    for (int i = 0; i < kResizeDevices; ++i)
        EXPECT_EQ(app->Box().Read(Patch("v@sgoi/mtd_" + ResizingLayout().parts[i].name)), before[i]);

    // The retry fails its own writes of rd.gz: its roll-back must use the kept copies.
    unlink(app->Path("/simflash/faults").c_str());
    SimFlashClearJournal(Root());
    for (int n : {1, 2, 3})
        SimFlashAddFault(Root(), "fail WRITE /dev/mtd2 " + std::to_string(n + 1) + " 5");
    UpdaterRun second = Run();
    EXPECT_EQ(second.status, 20) << second.output;
    EXPECT_TRUE(FlashIsOld());
    EXPECT_TRUE(RecordsApart());
    EXPECT_FALSE(BackupKept());

    unlink(app->Path("/simflash/faults").c_str());
    UpdaterRun third = Run();
    EXPECT_EQ(third.status, 0) << third.output;
    EXPECT_TRUE(FlashIsNew());
    EXPECT_FALSE(BackupKept());
}

// Records that overlap, left by an older updater cut off between two rewrites, with no
// backup to put the old layout back: the plan refuses and nothing is written.
TEST_F(UpdaterInterrupt, OverlappingRecordsWithoutABackupAreRefused)
{
    std::string fis = ReadSimDevice(Root(), 5);
    fis.replace(256, 256, EncodeFisRecord({"zImage", 0x2000, 0x3000, 0x3000}));
    app->Box().Write("/dev/mtd5", fis);
    SimFlashClearJournal(Root());
    UpdaterRun run = Run();
    EXPECT_EQ(run.status, 19) << run.output;
    for (const std::string &line : SimFlashJournal(Root())) {
        EXPECT_TRUE(line.find("\tREAD\t") != std::string::npos ||
                    line.find("\tMEMGETINFO\t") != std::string::npos)
            << line;
    }
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(ReadSimDevice(Root(), i), before[i]) << i;
    EXPECT_EQ(ReadSimDevice(Root(), 5), fis);
}

TEST_F(UpdaterInterrupt, ASecondRunWhileOneHoldsTheLockTouchesNothing)
{
    ASSERT_EQ(mkdir(app->Path("/tmp/lock").c_str(), 0755) == 0 || errno == EEXIST, true);
    std::string lockPath = app->Path("/tmp/lock/lock_updater");
    app->Box().Write("/tmp/update.progress", "P:60:      ");
    std::string logBefore = app->Box().Read("/var/log/velmupdate.log");
    {
        int fd = open(lockPath.c_str(), O_RDWR | O_CREAT, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);  // the first run's hold
        UpdaterRun run = Run();
        // The usage lines and the configuration mode wait for no update, and leave its
        // progress and its log as they are; the disk check and a bad command line do not run.
        UpdaterRun help = Run({}, {"-h"});
        UpdaterRun config =
            Run({}, {"-c", "before_network_start", "-p", app->Path("/etc.defaults/VERSION")});
        UpdaterRun disk = Run({}, {"-d", "/volume1/upd@te"});
        UpdaterRun bad = Run({}, {"-c", "all", "-q"});
        close(fd);
        EXPECT_EQ(run.status, 41) << run.output;
        EXPECT_NE(run.output.find("Another update is running"), std::string::npos) << run.output;
        EXPECT_EQ(help.status, 0) << help.output;
        EXPECT_NE(help.output.find(" -g: for group update"), std::string::npos) << help.output;
        // (its steps find little to convert in this sandbox: only that they ran counts)
        EXPECT_NE(config.status, 41) << config.output;
        EXPECT_NE(config.syslog.find("Original info before upgrade"), std::string::npos)
            << config.syslog;
        EXPECT_EQ(disk.status, 41) << disk.output;
        EXPECT_EQ(bad.status, 41) << bad.output;
    }
    EXPECT_TRUE(FlashIsOld());
    EXPECT_TRUE(SimFlashJournal(Root()).empty());
    EXPECT_FALSE(BackupKept());
    EXPECT_EQ(app->Box().Read("/tmp/update.progress"), "P:60:      ");
    std::string logNow = app->Box().Read("/var/log/velmupdate.log");
    EXPECT_EQ(logNow.substr(0, logBefore.size()), logBefore);
    EXPECT_NE(logNow.find("Another update is running", logBefore.size()), std::string::npos);
    EXPECT_EQ(logNow.find("Start of the update...", logBefore.size()), std::string::npos);

    // A lock file planted as a link is never followed: the run refuses.
    ASSERT_EQ(unlink(lockPath.c_str()), 0);
    app->Box().Write("/elsewhere", "keep");
    ASSERT_EQ(symlink(app->Path("/elsewhere").c_str(), lockPath.c_str()), 0);
    UpdaterRun linked = Run();
    EXPECT_EQ(linked.status, 41) << linked.output;
    EXPECT_EQ(app->Box().Read("/elsewhere"), "keep");
    EXPECT_TRUE(FlashIsOld());

    // Once the lock is free the same run goes through.
    ASSERT_EQ(unlink(lockPath.c_str()), 0);
    UpdaterRun unlocked = Run();
    EXPECT_EQ(unlocked.status, 0) << unlocked.output;
    EXPECT_TRUE(FlashIsNew());
}

}  // namespace
}  // namespace velmtest
