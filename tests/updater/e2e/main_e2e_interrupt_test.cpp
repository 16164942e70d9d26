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

#include "appliance.hpp"
#include "flashsim.hpp"
#include "main_e2e_run.hpp"

namespace velmtest {
namespace {

constexpr int kDevices = 6;

// A small flash whose kernel image is one block larger than its partition: the run moves a
// block from rd.gz, so it moves, writes and re-records two partitions.
SimFlashLayout ResizingLayout()
{
    SimFlashLayout l;
    l.eraseSize = 0x1000;
    l.parts = {
        {"RedBoot", 0x0000, 0x2000, 0x1800},
        {"zImage", 0x2000, 0x2000, 0x1800},
        {"rd.gz", 0x4000, 0x3000, 0x2000},
        {"vendor", 0x7000, 0x1000, 0x0100},
        {"RedBoot Config", 0x8000, 0x1000, 0x1000},
        {"FIS Directory", 0x9000, 0x1000, 0x1000},
    };
    l.flashSize = 0xA000;
    return l;
}

std::string Padded(std::string bytes, size_t size)
{
    bytes.resize(size, '\xFF');
    return bytes;
}

class UpdaterInterrupt : public ::testing::Test {
protected:
    void SetUp() override
    {
        ApplianceSetup setup;
        setup.networkInstall = true;  // with -r: only the flash phase runs
        setup.flashLayout = ResizingLayout();
        app = std::make_unique<Appliance>(setup);
        zImage = SimFlashPattern("new zImage", 0x3000);
        rd = SimFlashPattern("new rd.bin", 0x1000);
        app->Box().Write(Patch("zImage"), zImage);
        app->Box().Write(Patch("rd.bin"), rd);
        std::string program = app->PatchDir() + "/updater";
        unlink(program.c_str());
        ASSERT_EQ(symlink(UpdaterBinary().c_str(), program.c_str()), 0);
        ResetFlash();
        for (int i = 0; i < kDevices; ++i)
            before.push_back(ReadSimDevice(Root(), i));
        fisBefore = ReadSimFis(Root());
        fisNew = fisBefore;
        fisNew[1] = {"zImage", 0x2000, 0x3000, 0x3000};
        fisNew[2] = {"rd.gz", 0x5000, 0x2000, 0x1000};
    }

    // The flash as built, no faults, no backup.
    void ResetFlash()
    {
        BuildSimFlash(Root(), ResizingLayout());
        unlink(app->Path("/simflash/faults").c_str());
        std::error_code ec;
        std::filesystem::remove_all(app->PatchDir() + "/v@sgoi", ec);
        ASSERT_FALSE(ec) << ec.message();
    }

    UpdaterRun Run() { return RunUpdater(Root(), app->PatchDir() + "/updater", {"-r", "/volume1"}, false); }

    const std::string &Root() { return app->Box().Root(); }
    std::string Patch(const std::string &name) { return app->PatchDirAbs() + "/" + name; }

    static bool SameRecords(const std::vector<SimFisRecord> &a, const std::vector<SimFisRecord> &b)
    {
        if (a.size() != b.size())
            return false;
        for (size_t i = 0; i < a.size(); ++i) {
            if (a[i].name != b[i].name || a[i].flashBase != b[i].flashBase ||
                a[i].size != b[i].size || a[i].dataLength != b[i].dataLength)
                return false;
        }
        return true;
    }

    bool RecordsApart()
    {
        auto recs = ReadSimFis(Root());
        for (size_t i = 0; i < recs.size(); ++i) {
            if ((uint64_t)recs[i].flashBase + recs[i].size > ResizingLayout().flashSize)
                return false;
            for (size_t j = i + 1; j < recs.size(); ++j) {
                if (recs[i].flashBase < recs[j].flashBase + recs[j].size &&
                    recs[j].flashBase < recs[i].flashBase + recs[i].size)
                    return false;
            }
        }
        return true;
    }

    bool FlashIsOld()
    {
        for (int i = 0; i < kDevices; ++i) {
            if (ReadSimDevice(Root(), i) != before[i] ||
                SimDeviceOffset(Root(), i) != ResizingLayout().parts[i].offset)
                return false;
        }
        return SameRecords(ReadSimFis(Root()), fisBefore);
    }

    bool FlashIsNew()
    {
        for (int i : {0, 3, 4}) {
            if (ReadSimDevice(Root(), i) != before[i])
                return false;
        }
        return ReadSimDevice(Root(), 1) == Padded(zImage, 0x3000) &&
               ReadSimDevice(Root(), 2) == Padded(rd, 0x2000) && SimDeviceOffset(Root(), 1) == 0x2000 &&
               SimDeviceOffset(Root(), 2) == 0x5000 && SameRecords(ReadSimFis(Root()), fisNew);
    }

    // Exit 0 with the new flash, or a failure code with the old one.
    bool EndsWhole(const UpdaterRun &run)
    {
        bool killed = Killed(run);
        return !killed && RecordsApart() && (run.status == 0 ? FlashIsNew() : FlashIsOld());
    }

    // Ended by the simulated flash's kill: by the signal, or at once with its status.
    static bool Killed(const UpdaterRun &run) { return run.status == -1 || run.status == 137; }

    bool BackupKept() { return app->Box().Exists(Patch("v@sgoi")); }

    std::unique_ptr<Appliance> app;
    std::string zImage, rd;
    std::vector<std::string> before;
    std::vector<SimFisRecord> fisBefore, fisNew;
};

// Between two requests that change the flash only reads run: a stretch of reads is cut off
// once, at its first read, besides every request that changes something.
std::vector<size_t> KillPoints(const std::vector<std::string> &journal)
{
    std::vector<size_t> points;
    for (size_t i = 0; i < journal.size(); ++i) {
        auto isRead = [&](size_t k) { return journal[k].find("\tREAD\t") != std::string::npos; };
        if (!isRead(i) || i == 0 || !isRead(i - 1))
            points.push_back(i + 1);
    }
    return points;
}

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
                      std::to_string(first.status) + "/" + std::to_string(second.status);
    }
    fprintf(stderr, "kill sweep: %zu of %zu kill points end whole after a second run\n", whole,
            points.size());
    EXPECT_EQ(whole, points.size()) << "kill points not whole (point:first/second exit):" << broken;
}

// A run whose roll-back failed keeps its backup; the retry neither overwrites it with the
// damaged flash nor loses it: its own roll-back puts the old flash back byte for byte.
TEST_F(UpdaterInterrupt, KeptBackupIsUsedByTheRetry)
{
    SimFlashAddFault(Root(), "fail WRITE /dev/mtd2 * 5");
    SimFlashAddFault(Root(), "fail MEMERASE /dev/mtd1 2 5");
    UpdaterRun first = Run();
    ASSERT_EQ(first.status, 20) << first.output;
    ASSERT_TRUE(BackupKept());
    ASSERT_NE(ReadSimDevice(Root(), 2), before[2]);  // the failed write erased rd.gz
    for (int i = 0; i < kDevices; ++i)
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
        close(fd);
        EXPECT_EQ(run.status, 41) << run.output;
        EXPECT_NE(run.output.find("Another update is running"), std::string::npos) << run.output;
    }
    EXPECT_TRUE(FlashIsOld());
    EXPECT_TRUE(SimFlashJournal(Root()).empty());
    EXPECT_FALSE(BackupKept());
    EXPECT_EQ(app->Box().Read("/tmp/update.progress"), "P:60:      ");
    std::string logNow = app->Box().Read("/var/log/velmupdate.log");
    EXPECT_EQ(logNow.substr(0, logBefore.size()), logBefore);
    EXPECT_NE(logNow.find("Another update is running", logBefore.size()), std::string::npos);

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
