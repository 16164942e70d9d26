// The updater program from its command line to its exit status, on a sandbox appliance
// with a simulated flash.
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "appliance.hpp"
#include "flashsim.hpp"
#include "main_e2e_run.hpp"

namespace velmtest {
namespace {

constexpr int kDevices = 6;

class UpdaterE2E : public ::testing::Test {
protected:
    void Build(const ApplianceSetup &setup = ApplianceSetup())
    {
        app = std::make_unique<Appliance>(setup);
        BuildSimFlash(Root());
        // The program runs from the patch directory, as on the appliance.
        std::string program = app->PatchDir() + "/updater";
        unlink(program.c_str());
        ASSERT_EQ(symlink(UpdaterBinary().c_str(), program.c_str()), 0);
        flashBefore = Flash();
        fisBefore = FisText();
    }

    UpdaterRun Run(const std::vector<std::string> &args, const std::string &program = "")
    {
        UpdaterRun run = RunUpdater(Root(), program.empty() ? app->PatchDir() + "/updater" : program,
                                    args);
        EXPECT_NE(run.status, -1) << run.output;
        if (!run.isolated)
            fprintf(stderr, "note: this machine gives no namespaces; the run was not isolated\n");
        return run;
    }

    const std::string &Root() { return app->Box().Root(); }
    std::vector<std::string> Flash()
    {
        std::vector<std::string> devices;
        for (int i = 0; i < kDevices; ++i)
            devices.push_back(ReadSimDevice(Root(), i));
        return devices;
    }
    std::string FisText()
    {
        std::string text;
        for (const auto &r : ReadSimFis(Root()))
            text += r.name + " " + std::to_string(r.flashBase) + " " + std::to_string(r.size) +
                    " " + std::to_string(r.dataLength) + "\n";
        return text;
    }
    // The messages of the update log, without their time stamps.
    std::vector<std::string> UpdateLog()
    {
        std::vector<std::string> lines;
        std::string text = app->Box().Read("/var/log/velmupdate.log");
        size_t pos = 0;
        while (pos < text.size()) {
            size_t end = text.find('\n', pos);
            std::string line = text.substr(pos, end - pos);
            lines.push_back(line.substr(line.find('\t') + 1));
            pos = end == std::string::npos ? text.size() : end + 1;
        }
        return lines;
    }
    bool Logged(const std::string &message)
    {
        for (const auto &l : UpdateLog())
            if (l == message)
                return true;
        return false;
    }
    bool Exists(const std::string &abs) { return app->Box().Exists(abs); }
    std::string Vol(const std::string &name) { return app->Setup().volume + "/" + name; }
    std::string Patch(const std::string &name) { return app->PatchDirAbs() + "/" + name; }
    std::string Message() { return app->Box().Read("/tmp/update.message"); }
    // Replaces a linked tool of the appliance by a fake (the link goes first).
    void Fake(const std::string &abs, const std::string &body)
    {
        unlink(app->Path(abs).c_str());
        app->Box().Script(abs, body);
    }

    void ExpectFlashUnchanged()
    {
        EXPECT_TRUE(Flash() == flashBefore) << "flash bytes differ from before the update";
        EXPECT_EQ(FisText(), fisBefore);
    }
    void ExpectNothingOnVolume()
    {
        for (const char *name : {"VelmUpgrade.tar", "VelmUpgrade.tar.gz", "VelmUpgradePackages",
                                 "VelmUpgradeIndexdb.tgz"})
            EXPECT_FALSE(Exists(Vol(name))) << name;
    }
    void ExpectImagesWritten()
    {
        std::vector<std::string> now = Flash();
        std::string zImage = app->Box().Read(Patch("zImage"));
        std::string rd = app->Box().Read(Patch("rd.bin"));
        EXPECT_EQ(now[1].substr(0, zImage.size()), zImage);
        EXPECT_EQ(now[2].substr(0, rd.size()), rd);
        EXPECT_EQ(now[0], flashBefore[0]);
        EXPECT_EQ(now[3], flashBefore[3]);
        std::map<std::string, uint32_t> lengths;
        for (const auto &r : ReadSimFis(Root()))
            lengths[r.name] = r.dataLength;
        EXPECT_EQ(lengths["zImage"], zImage.size());
        EXPECT_EQ(lengths["rd.gz"], rd.size());
    }

    std::unique_ptr<Appliance> app;
    std::vector<std::string> flashBefore;
    std::string fisBefore;
};

// Records from the first one of a stage to the end of the run.
std::vector<std::string> From(const std::vector<std::string> &records, const std::string &first)
{
    for (size_t i = 0; i < records.size(); ++i)
        if (records[i] == first)
            return {records.begin() + i, records.end()};
    return {};
}

std::string Join(const std::vector<std::string> &v)
{
    std::string s;
    for (auto &x : v)
        s += x + " ";
    return s;
}

// The records of stage P while the partitions are written climb from 60 to 100.
void ExpectWriteProgress(const std::vector<std::string> &records)
{
    std::vector<std::string> p = From(records, "P:60");
    ASSERT_FALSE(p.empty()) << Join(records);
    int last = 60;
    size_t i = 1;
    for (; i < p.size() && p[i].rfind("P:", 0) == 0; ++i) {
        int value = std::stoi(p[i].substr(2));
        EXPECT_GE(value, last) << Join(records);
        EXPECT_LE(value, 100);
        last = value;
    }
    EXPECT_EQ(last, 100) << Join(records);
}

TEST_F(UpdaterE2E, DefaultUpdateCompletes)
{
    for (bool bareName : {false, true}) {
        SCOPED_TRACE(bareName ? "started as a bare name" : "started by its path");
        Build();
        // The migration copy takes the program itself, which it never reaches through a link:
        // a patch holds the program file.
        std::string program = app->PatchDir() + "/updater";
        ASSERT_EQ(unlink(program.c_str()), 0);
        ASSERT_TRUE(std::filesystem::copy_file(UpdaterBinary(), program));
        // What an earlier run that failed told the user is no longer true after this one.
        app->Box().Write("/tmp/update.message",
                         "extramsg=\"The update failed. Do not restart the system.\"\n");
        UpdaterRun run = Run({}, bareName ? "updater" : "");
        ASSERT_EQ(run.status, 0) << run.output;
        // A good run says nothing on its standard streams: its log lines, the transfer counts
        // of the flash backup's dd copies among them, went to the file.
        EXPECT_EQ(run.output, "");
        EXPECT_TRUE(std::regex_search(run.syslog, std::regex("\ninfo updater: UPDTBackupOldPartition: "
                                                             "[0-9]+\\+[0-9]+ records in\n")))
            << run.syslog;
        EXPECT_NE(run.syslog.find("info updater: updater_main.cpp:"), std::string::npos)
            << run.syslog;
        EXPECT_NE(run.syslog.find(" Congratulation!! The update has been completed!!\n"),
                  std::string::npos) << run.syslog;

        const std::vector<std::string> start = {"A:0",  "A:10", "A:100", "P:0",  "P:10", "P:20",
                                                "P:30", "P:35", "P:40",  "P:45", "P:50", "P:55",
                                                "P:60"};
        ASSERT_GE(run.progress.size(), start.size()) << Join(run.progress);
        EXPECT_EQ(std::vector<std::string>(run.progress.begin(), run.progress.begin() + start.size()),
                  start) << Join(run.progress);
        ExpectWriteProgress(run.progress);
        std::vector<std::string> copy = From(run.progress, "C:0");
        ASSERT_GE(copy.size(), 5u) << Join(run.progress);
        for (size_t i = 1; i + 4 < copy.size(); ++i) {
            int value = std::stoi(copy[i].substr(2));
            EXPECT_TRUE(copy[i].rfind("C:", 0) == 0 && value <= 70) << Join(run.progress);
        }
        EXPECT_EQ(std::vector<std::string>(copy.end() - 4, copy.end()),
                  (std::vector<std::string>{"C:70", "C:100", "R:0", "R:0"}))
            << Join(run.progress);

        std::vector<std::string> log = UpdateLog();
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log.front(), "Start of the update...");
        EXPECT_EQ(log.back(), "Congratulation!! The update has been completed!!");
        EXPECT_TRUE(Logged("Upgrade from version 4.0.1.3700 to version 4.1.2.3810"));
        EXPECT_EQ(Message(), "");

        ExpectImagesWritten();
        EXPECT_FALSE(Exists(Patch("v@sgoi")));
        EXPECT_TRUE(Exists(Vol("VelmUpgrade.tar")));
        EXPECT_EQ(app->Box().List(Vol("VelmUpgradePackages")),
                  (std::vector<std::string>{"base.pkg", "media.pkg"}));
        EXPECT_TRUE(Exists(Vol("VelmUpgradeIndexdb.tgz")));
        EXPECT_FALSE(Exists(Patch("packages")));
        // The boot files for a later system migration, on the system partition.
        std::string kept = app->DiskFolder() + "/.velm/patch";
        for (const char *name : {"zImage", "rd.bin", "VERSION"})
            EXPECT_EQ(app->Box().Read(kept + "/" + name), app->Box().Read(Patch(name))) << name;
        EXPECT_TRUE(Exists(kept + "/updater"));
        EXPECT_FALSE(app->Box().Read("/proc/mounts").find("/tmpRoot") != std::string::npos);
        app.reset();
    }
}

TEST_F(UpdaterE2E, AnalysisRefusalsLeaveEverythingAsItWas)
{
    struct Refusal {
        const char *what;
        int code;
        const char *message;
        void (*change)(ApplianceSetup &);
        const char *key;
        const char *value;
    };
    auto none = [](ApplianceSetup &) {};
    const Refusal cases[] = {
        {"other model", 12, "", none, "unique", "velm_other_arm"},
        {"same build", 10, "", none, "buildnumber", "3700"},
        {"major version 1", 13, "", none, "majorversion", "1"},
        {"no build number", 7, "", none, "buildnumber", nullptr},
        {"no model", 9, "", none, "unique", nullptr},
        {"installed 2.2", 20, "extramsg=\"Please upgrade to ZEB 4.0 first.\"\n",
         [](ApplianceSetup &s) { s.installed.majorversion = 2; s.installed.minorversion = 2; },
         nullptr, nullptr},
        {"system partition too small", 16,
         "extramsg=\"System volume is insufficient to extract upgrade patch, please backup all "
         "files and restore to factory default.\"\n",
         none, "extractsize", "900000000"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ApplianceSetup setup;
        c.change(setup);
        Build(setup);
        if (c.key)
            app->SetPatchKey(c.key, c.value);
        UpdaterRun run = Run({});
        EXPECT_EQ(run.status, c.code) << run.output;
        std::string last = "A:-" + std::to_string(c.code);
        EXPECT_EQ(run.progress, (std::vector<std::string>{"A:0", "A:10", last}));
        EXPECT_TRUE(Logged("Failed to accomplish the update! (errno = " + std::to_string(c.code) +
                           ")"));
        EXPECT_EQ(Message(), c.message);
        ExpectFlashUnchanged();
        ExpectNothingOnVolume();
        EXPECT_FALSE(Exists(Patch("v@sgoi")));
        EXPECT_TRUE(Exists(Patch("hda1.tgz")));
        app.reset();
    }
}

// Failures of the flash phase before anything is written: the flash stays as it was, and the
// backup folder stays only when the backup had begun.
TEST_F(UpdaterE2E, FlashPhaseFailuresBeforeTheWrite)
{
    const struct {
        const char *what;
        int code;
        bool backupLeft;
    } cases[] = {
        {"FIS directory unreadable", 18, false},
        {"image larger than the flash", 19, false},
        {"backup copy fails", 15, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Build();
        std::string what = c.what;
        if (what == "FIS directory unreadable")
            SimFlashAddFault(Root(), "fail READ /dev/mtd5 1 5");
        else if (what == "image larger than the flash")
            app->Box().Write(Patch("zImage"), std::string(0x80000, 'z'));
        else
            Fake("/bin/dd", "exit 1\n");
        UpdaterRun run = Run({});
        EXPECT_EQ(run.status, c.code) << run.output;
        EXPECT_EQ(run.progress.back(), "P:-" + std::to_string(c.code)) << Join(run.progress);
        EXPECT_TRUE(Logged("Failed to accomplish the update! (errno = " + std::to_string(c.code) +
                           ")"));
        ExpectFlashUnchanged();
        ExpectNothingOnVolume();
        EXPECT_EQ(Exists(Patch("v@sgoi")), c.backupLeft);
        app.reset();
    }
}

// Names in the patch directory (on a volume) and in /tmp that another user planted: a link is
// never followed, a FIFO never waited on, and nothing outside is written.
TEST_F(UpdaterE2E, PlantedPatchFilesAndMessageFileAreRefused)
{
    const struct {
        const char *what;
        const char *at;
        bool fifo;
        int status;
        const char *last;
    } cases[] = {
        {"VERSION a FIFO", "/volume1/upd@te/VERSION", true, 7, "A:-7"},
        {"VERSION a link to a root file", "/volume1/upd@te/VERSION", false, 7, "A:-7"},
        {"bootloader script a FIFO", "/volume1/upd@te/uboot_do_upd.sh", true, 19, "P:-19"},
        {"bootloader script a link to a root file", "/volume1/upd@te/uboot_do_upd.sh", false, 19,
         "P:-19"},
        {"message file a link to a root file", "/tmp/update.message", false, 20, "A:-20"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ApplianceSetup setup;
        if (std::string(c.at) == "/tmp/update.message") {
            setup.installed.majorversion = 2;  // refused with a message for the user
            setup.installed.minorversion = 2;
        }
        Build(setup);
        app->Box().Write("/secret", "majorversion=\"9\"\nextramsg=\"kept\"\n", 0600);
        std::string path = app->Path(c.at);
        unlink(path.c_str());
        if (c.fifo)
            ASSERT_EQ(mkfifo(path.c_str(), 0666), 0);
        else
            ASSERT_EQ(symlink(app->Path("/secret").c_str(), path.c_str()), 0);
        double start = MonotonicSeconds();
        UpdaterRun run = Run({});
        EXPECT_LT(MonotonicSeconds() - start, 30.0);
        EXPECT_EQ(run.status, c.status) << run.output;
        EXPECT_EQ(run.progress.back(), c.last) << Join(run.progress);
        EXPECT_EQ(app->Box().Read("/secret"), "majorversion=\"9\"\nextramsg=\"kept\"\n");
        ExpectFlashUnchanged();
        if (!c.fifo && std::string(c.at) == "/tmp/update.message") {
            struct stat st;
            ASSERT_EQ(lstat(path.c_str(), &st), 0);
            EXPECT_TRUE(S_ISREG(st.st_mode));
            EXPECT_EQ(Message(), "extramsg=\"Please upgrade to ZEB 4.0 first.\"\n");
        }
        app.reset();
    }
}

// The bootloader script runs in the patch directory, holding no folder of the updater's
// open; its own exit status is not looked at.
TEST_F(UpdaterE2E, BootloaderScriptRunsAndItsStatusIsIgnored)
{
    Build();
    app->Box().Write(Patch("uboot_do_upd.sh"),
                     "pwd > \"$VELM_ROOT/uboot.ran\"\n"
                     "for f in /proc/$$/fd/*; do [ -d \"$f\" ] && readlink \"$f\"; done |"
                     " grep -v '^/proc/' > \"$VELM_ROOT/uboot.fds\"\nexit 3\n");
    UpdaterRun run = Run({});
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(app->Box().Read("/uboot.ran"), app->PatchDir() + "\n");
    EXPECT_EQ(app->Box().Read("/uboot.fds"), "");
    ExpectImagesWritten();
}

TEST_F(UpdaterE2E, MissingPatchDirectoryIsCode3)
{
    Build();
    UpdaterRun run = Run({"-v", "/volume9"}, "updater");
    EXPECT_EQ(run.status, 3) << run.output;
    EXPECT_EQ(run.progress, (std::vector<std::string>{"A:0", "A:-3"}));
    ExpectFlashUnchanged();
}

TEST_F(UpdaterE2E, FlashWriteFailureRollsEveryPartitionBack)
{
    Build();
    SimFlashAddFault(Root(), "fail WRITE /dev/mtd1 * 5");
    UpdaterRun run = Run({});
    EXPECT_EQ(run.status, 20) << run.output;
    EXPECT_EQ(run.progress.back(), "P:-20");
    EXPECT_TRUE(From(run.progress, "C:0").empty());
    // The reasons, in the order they happened, in the file the run's log lines went to.
    size_t at = 0;
    for (const char *reason : {"/dev/mtd1] 3 counts failed",
                               "err updater: updater_main.cpp:", "fail to patch new binaries!!",
                               "Failed to accomplish the update! (errno = 20)"}) {
        at = run.syslog.find(reason, at);
        EXPECT_NE(at, std::string::npos) << reason << "\n" << run.syslog;
    }
    EXPECT_TRUE(Logged("Failed to accomplish the update! (errno = 20)"));
    ExpectFlashUnchanged();
    for (int i : {1, 2})
        EXPECT_EQ(SimDeviceOffset(Root(), i), (long long)DefaultSimFlashLayout().parts[i].offset);
    EXPECT_FALSE(Exists(Patch("v@sgoi")));
    ExpectNothingOnVolume();
}

// When the roll-back itself fails, the copies are the only record of the old flash: kept.
TEST_F(UpdaterE2E, FailedRollBackKeepsTheBackupFolder)
{
    Build();
    SimFlashAddFault(Root(), "fail WRITE /dev/mtd1 * 5");
    for (int n : {4, 5, 6})  // the three attempts of the roll-back to erase zImage
        SimFlashAddFault(Root(), "fail MEMERASE /dev/mtd1 " + std::to_string(n) + " 5");
    UpdaterRun run = Run({});
    EXPECT_EQ(run.status, 20) << run.output;
    EXPECT_EQ(run.progress.back(), "P:-20");
    EXPECT_EQ(Message(), "extramsg=\"The update failed and the flash could not be put back; its "
                         "old contents are kept. Do not restart the system: run the update again "
                         "to put the flash back.\"\n");
    EXPECT_TRUE(Exists("/.velm/flash_update"));
    ASSERT_TRUE(Exists(Patch("v@sgoi")));
    for (int i = 0; i < kDevices; ++i) {
        std::string name = DefaultSimFlashLayout().parts[i].name;
        EXPECT_EQ(app->Box().Read(Patch("v@sgoi/mtd_" + name)), flashBefore[i]) << name;
    }
}

TEST_F(UpdaterE2E, RelocationFailureAfterAGoodWriteRollsBack)
{
    Build();
    Fake("/usr/bin/xz", "echo partial; exit 1\n");
    UpdaterRun run = Run({"-x"});
    EXPECT_EQ(run.status, 26) << run.output;
    ExpectWriteProgress(run.progress);
    std::vector<std::string> copy = From(run.progress, "C:0");
    ASSERT_FALSE(copy.empty()) << Join(run.progress);
    EXPECT_EQ(copy.back(), "C:-26");
    EXPECT_TRUE(Logged("Failed to accomplish the update! (errno = 26)"));
    ExpectFlashUnchanged();
    EXPECT_FALSE(Exists(Patch("v@sgoi")));
    EXPECT_FALSE(Exists(Vol("VelmUpgrade.tar")));
    EXPECT_FALSE(Exists(Vol("VelmUpgradePackages")));
    EXPECT_TRUE(Exists(Patch("packages/base.pkg")));
}

// The packages go to a volume of their own that fills up while they are copied there: the
// update fails with the relocation's code, the flash goes back, and nothing it began to place
// stays on the volume.
TEST_F(UpdaterE2E, FullVolumeAtThePackageMoveFailsAndLeavesNothingThere)
{
    Build();
    struct stat st;
    ASSERT_EQ(stat(app->Path(Patch("hda1.tgz")).c_str(), &st), 0);
    // Room for the moved system archive and two pages more; the packages take five.
    unsigned long kb = ((unsigned long)st.st_size + 4095) / 4096 * 4 + 8;
    if (!app->MountSizedVolume("/volume2", kb))
        GTEST_SKIP() << "no mount namespace here";
    app->AddMount("/dev/vg2/volume_2", "/volume2");
    UpdaterRun run = Run({"-v", "/volume2"});
    // (the relocation's own failure at the packages, for room: not a refusal of the volume,
    // nor a volume that cannot be written at all)
    EXPECT_EQ(run.syslog.find("is not a mounted file system"), std::string::npos) << run.syslog;
    EXPECT_EQ(run.syslog.find("Read-only file system"), std::string::npos) << run.syslog;
    EXPECT_NE(run.syslog.find("mv packages to"), std::string::npos) << run.syslog;
    EXPECT_EQ(run.status, 26) << run.output;
    EXPECT_EQ(run.progress.back(), "C:-26") << Join(run.progress);
    EXPECT_TRUE(Logged("Failed to accomplish the update! (errno = 26)"));
    EXPECT_EQ(Message(), "");
    ExpectFlashUnchanged();
    EXPECT_EQ(app->Box().List("/volume2"), std::vector<std::string>{});
    EXPECT_EQ(app->Box().Read(Patch("packages/media.pkg")).size(), 9000u);
    EXPECT_FALSE(Exists(Patch("v@sgoi")));
    EXPECT_FALSE(Exists("/.velm/flash_update"));
}

// A stop asked for while the system archive is decompressed ends the decompression, removes
// what it wrote, and rolls the flash back as a failed relocation does.
TEST_F(UpdaterE2E, SignalWhileDecompressingRollsBackAndLeavesNoPartialArchive)
{
    Build();
    // The updater is the topmost "updater" above the fake (its forked child is one too).
    Fake("/usr/bin/xz", "head -c 5000 /dev/zero\n"
                        "p=$PPID\n"
                        "while [ \"$(cat /proc/$p/comm)\" != updater ]; do p=$(cut -d' ' -f4 /proc/$p/stat); done\n"
                        "q=$(cut -d' ' -f4 /proc/$p/stat)\n"
                        "[ \"$(cat /proc/$q/comm)\" = updater ] && p=$q\n"
                        "kill -TERM $p\n"
                        "sleep 30\n");
    double start = MonotonicSeconds();
    UpdaterRun run = Run({"-x"});
    EXPECT_LT(MonotonicSeconds() - start, 20.0);
    EXPECT_EQ(run.status, 26) << run.output;
    EXPECT_EQ(run.progress.back(), "C:-26") << Join(run.progress);
    EXPECT_TRUE(Logged("Failed to accomplish the update! (errno = 26)"));
    EXPECT_EQ(Message(), "");
    ExpectFlashUnchanged();
    EXPECT_EQ(app->Box().List(app->Setup().volume), std::vector<std::string>{"upd@te"});
    EXPECT_FALSE(Exists(Patch("v@sgoi")));
    EXPECT_FALSE(Exists("/.velm/flash_update"));
}

TEST_F(UpdaterE2E, GroupUpdateOnlyWritesTheFlash)
{
    Build();
    app->SetPatchKey("unique", "velm_other_arm");  // no analysis
    UpdaterRun run = Run({"-g"});
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(std::vector<std::string>(run.progress.begin(), run.progress.begin() + 6),
              (std::vector<std::string>{"A:0", "A:10", "P:0", "P:10", "P:20", "P:60"}))
        << Join(run.progress);
    ExpectWriteProgress(run.progress);
    EXPECT_EQ(From(run.progress, "C:0"),
              (std::vector<std::string>{"C:0", "C:100", "R:0", "R:0"}));
    ExpectImagesWritten();
    ExpectNothingOnVolume();
    EXPECT_TRUE(Exists(Patch("hda1.tgz")));
    EXPECT_FALSE(Exists(app->DiskFolder() + "/.velm"));
    EXPECT_EQ(UpdateLog().back(), "Congratulation!! The update has been completed!!");
}

TEST_F(UpdaterE2E, RollbackVolumeSkipsAnalysisAndRelocation)
{
    Build();
    app->SetPatchKey("unique", "velm_other_arm");
    UpdaterRun run = Run({"-r", "/volume1"});
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(std::vector<std::string>(run.progress.begin(), run.progress.begin() + 7),
              (std::vector<std::string>{"A:0", "A:10", "P:0", "P:10", "P:20", "P:30", "P:35"}))
        << Join(run.progress);
    EXPECT_EQ(From(run.progress, "C:0"),
              (std::vector<std::string>{"C:0", "C:100", "R:0", "R:0"}));
    ExpectImagesWritten();
    ExpectNothingOnVolume();
    EXPECT_TRUE(Exists(Patch("hda1.tgz")));
    EXPECT_FALSE(Exists(app->DiskFolder() + "/.velm"));
    EXPECT_FALSE(Exists(Patch("v@sgoi")));
}

TEST_F(UpdaterE2E, MtdBufferFailures)
{
    const struct { int arg; int status; const char *last; } cases[] = {
        {1, 23, "A:-23"},  // the reserve: before the flash is touched
        {0, 23, "R:-23"},  // the release turns a completed update into 23
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.arg);
        Build();
        SimKernelAnswer405(Root(), c.arg, 5);
        UpdaterRun run = Run({});
        EXPECT_EQ(run.status, c.status) << run.output;
        EXPECT_EQ(run.progress.back(), c.last);
        EXPECT_EQ(Message(), "extramsg=\"Please reboot the system and upgrade immediately.\"\n");
        if (c.arg == 1)
            ExpectFlashUnchanged();
        else
            ExpectImagesWritten();
        app.reset();
    }
}

TEST_F(UpdaterE2E, ConfigurationModeEvents)
{
    Build();
    app->Box().Write("/etc/ver.conf", "buildnumber=\"3700\"\nsmallfixnumber=\"2\"\n");
    app->Box().Write("/etc/zero.conf", "buildnumber=\"0\"\n");
    app->Box().Write("/etc/wrap.conf", "buildnumber=\"4294967297\"\n");
    app->Box().Write("/etc/negative.conf", "buildnumber=\"-1\"\n");
    app->Box().Write("/etc/huge.conf", "buildnumber=\"99999999999999999999\"\n");
    app->Box().Write("/etc/fix.conf", "buildnumber=\"3700\"\nsmallfixnumber=\"-7\"\n");
    std::string file = app->Path("/etc/ver.conf");
    const struct { std::vector<std::string> args; int status; } cases[] = {
        // The status tells whether every step the event reaches succeeded: on this bare
        // appliance steps of events 1, 4 and 5 fail (no host name setting, no factory
        // "maxlanport", no package folder, no time zone); the rows of events 2 and 3 succeed.
        {{"-c", "before_network_start", "-p", file}, 255},
        {{"-c", "before_space_assemble", "-p", file}, 0},
        {{"-c", "before_sysctrld_start", "-p", file}, 0},
        {{"-c", "before_service_start", "-p", file}, 255},
        {{"-c", "all", "-p", file}, 255},
        {{"-c", "ALL", "-p", file}, 255},
        {{"-c", "before_boot", "-p", file}, 255},
        {{"-c", "all"}, 255},
        {{"-c", "all", "-p", app->Path("/etc/zero.conf")}, 255},
        // Build numbers the record cannot hold: refused before any step.
        {{"-c", "before_space_assemble", "-p", app->Path("/etc/wrap.conf")}, 255},
        {{"-c", "before_space_assemble", "-p", app->Path("/etc/negative.conf")}, 255},
        {{"-c", "before_space_assemble", "-p", app->Path("/etc/huge.conf")}, 255},
        // A small-fix number out of range is only told: the build is converted.
        {{"-c", "before_space_assemble", "-p", app->Path("/etc/fix.conf")}, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(Join(c.args));
        UpdaterRun run = Run(c.args);
        EXPECT_EQ(run.status, c.status) << run.output;
        EXPECT_EQ(run.progress, std::vector<std::string>{"A:0"});
    }
    ExpectFlashUnchanged();
    EXPECT_EQ(UpdateLog(), std::vector<std::string>(13, "Start of the update..."));
}

TEST_F(UpdaterE2E, DiskCheck)
{
    struct DiskCase {
        const char *what;
        bool network;
        const char *build;     // patch build number
        bool diskSystem;       // the disk holds a readable system
        int status;
        bool mountFails = false;
    };
    const DiskCase cases[] = {
        {"system partition cannot be mounted", true, "3810", true, 5, true},
        {"newer patch", true, "3810", true, 0},
        {"equal build", true, "3700", true, 0},
        {"older patch", true, "3600", true, 10},
        {"disk without a system", true, "3600", false, 0},
        {"not a network installation", false, "3810", true, 255},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ApplianceSetup setup;
        setup.networkInstall = c.network;
        Build(setup);
        app->SetPatchKey("buildnumber", c.build);
        if (!c.diskSystem)
            unlink(app->Path(app->DiskFolder() + "/etc.defaults/VERSION").c_str());
        if (c.mountFails)
            app->FailTool("mount", 32);
        UpdaterRun run = Run({"-d", app->PatchDirAbs()});
        EXPECT_EQ(run.status, c.status) << run.output;
        EXPECT_EQ(run.progress, std::vector<std::string>{"A:0"});
        if (c.network) {
            EXPECT_EQ(app->Calls("mount").size(), 1u);
            EXPECT_EQ(app->Calls("umount").size(), 1u);
        } else {
            EXPECT_TRUE(app->Calls("mount").empty());
        }
        EXPECT_EQ(app->Box().Read("/proc/mounts").find("/tmpRoot"), std::string::npos);
        ExpectFlashUnchanged();
        app.reset();
    }
}

// An option error runs no phase and says why on standard error; the appliance holds a good
// patch, so any phase that ran would show on the flash or the volume.
TEST_F(UpdaterE2E, CommandLineErrorsAndHelp)
{
    Build();
    const struct {
        std::vector<std::string> args;
        int status;
        std::string said;  // on standard output or error
    } cases[] = {
        {{"-z"}, 255, "invalid option -- 'z'"},
        {{"-v"}, 255, "option requires an argument -- 'v'"},
        {{"-v", "/volume1/" + std::string(30, 'x')}, 255, "argument of -v is longer than 31"},
        {{"-d", "/volume1/" + std::string(30, 'x')}, 255, "argument of -d is longer than 31"},
        // What was typed as the patch directory is no operand: the update would come from the
        // program's own folder.
        {{app->PatchDirAbs()}, 255, "unexpected operand '" + app->PatchDirAbs() + "'"},
        {{"-x", "foo"}, 255, "unexpected operand 'foo'"},
        {{"-p", "4.1"}, 255, "option -p is only for the configuration mode (-c)"},
        {{"-h"}, 0, " -g: for group update"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(Join(c.args));
        UpdaterRun run = Run(c.args);
        EXPECT_EQ(run.status, c.status) << run.output;
        EXPECT_EQ(run.progress, std::vector<std::string>{"A:0"});
        EXPECT_NE(run.output.find(c.said), std::string::npos) << run.output;
        if (c.status != 0) {
            EXPECT_NE(run.syslog.find("err updater: updater_main_options.cpp:"),
                      std::string::npos) << run.syslog;
        }
    }
    ExpectFlashUnchanged();
    ExpectNothingOnVolume();
    EXPECT_EQ(UpdateLog().back(), "Start of the update...");
}

// The safety net itself: outside the sandbox the machine is read-only, and the host name is
// the sandbox's own. The probe goes into a second sandbox folder, writable from here but
// outside the run's root, so that no run, isolated or not, writes into the machine's own
// folders.
TEST(UpdaterSandboxRun, OutsideTheRootNothingCanBeWritten)
{
    Sandbox box;
    Sandbox outside;
    std::string probe = outside.Path("/probe");
    UpdaterRun run = RunUpdater(box.Root(), "/bin/sh",
                                {"-c", "cat /proc/sys/kernel/hostname; touch '" + probe +
                                           "' || echo refused; touch \"$VELM_ROOT/inside\""});
    bool escaped = outside.Exists("/probe");
    if (!run.isolated)
        GTEST_SKIP() << "this machine gives no namespaces";
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_FALSE(escaped);
    EXPECT_NE(run.output.find("velm-sandbox\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("refused"), std::string::npos) << run.output;
    EXPECT_TRUE(box.Exists("/inside"));
}

}  // namespace
}  // namespace velmtest
