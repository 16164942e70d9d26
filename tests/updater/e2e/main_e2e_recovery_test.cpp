// What an update keeps to undo its flash write, and how a run ends when that is altered, gone
// or not written back faithfully, when a signal asks it to stop, or when the plan or a later
// step cannot be carried out: each case checks the flash and its records, the exit status,
// the progress and message files, and what is left of the backup and of the record of the
// write.
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <thread>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "resize_fixture.hpp"

namespace velmtest {
namespace {

enum class Flash { Old, New, AsCut };

struct RecoveryCase {
    const char *what;
    std::function<void()> before;  // faults and files before the run
    int status;
    Flash flash;
    const char *progress;  // the last record of the progress file
    const char *message;   // the message file's text ("" when none)
    bool backupKept, recordKept;
    std::vector<std::string> args = {"-r", "/volume1"};
    const char *zImageRecord = "zImage";  // the kernel's record as the flash spells it
};

// (the patch of the same version with other images is not the one that completes the write)
const char *kGone =
    "extramsg=\"An earlier update to version 4.1.2.3810 was cut off while it wrote the flash, "
    "and the backup it kept of the flash is missing or damaged: nothing was written. The flash "
    "may hold parts of the old images and of those of version 4.1.2.3810; this patch does not "
    "hold the images it wrote, and only the update of that version as it was released "
    "completes the write. Please contact support before you restart the system.\"\n";
const char *kKept =
    "extramsg=\"The update failed and the flash could not be put back; its old contents are "
    "kept. Do not restart the system: run the update again to put the flash back.\"\n";

const char *kCompleted =
    "extramsg=\"An earlier update to version 4.1.2.3810 was cut off while it wrote the flash; "
    "its write was completed from this patch, and then this update failed: the flash holds the "
    "new images while the system is still the old one. Do not restart the system: run the "
    "update again to complete it.\"\n";

class UpdaterRecovery : public ResizeFixture {
protected:
    // The journal line of the request after the first write onto a device (after: 0, the
    // write's own line), in a run without faults (the flash is then reset).
    size_t LineAfterFirstWrite(const std::string &dev, size_t after = 1)
    {
        UpdaterRun clean = Run();
        EXPECT_EQ(clean.status, 0) << clean.output;
        std::vector<std::string> journal = SimFlashJournal(Root());
        ResetFlash();
        SimFlashClearJournal(Root());
        for (size_t i = 0; i < journal.size(); ++i) {
            if (journal[i].rfind(dev + "\tWRITE\t", 0) == 0)
                return i + 1 + after;
        }
        ADD_FAILURE() << "no write onto " << dev;
        return 0;
    }

    // A run cut off as it writes rd.gz: zImage moved and new, rd.gz erased, the old records.
    void CutOffInTheWrite()
    {
        size_t line = LineAfterFirstWrite("/dev/mtd2", 0);
        SimFlashAddFault(Root(), "kill " + std::to_string(line));
        ASSERT_EQ(Run().status, 137);
        unlink(app->Path("/simflash/faults").c_str());
        ASSERT_FALSE(FlashIsOld());
        ASSERT_TRUE(RecordLeft());
        // A network installation keeps it on the disk's system, not in its own ramdisk.
        ASSERT_FALSE(app->Box().Exists(kFlashRecord));
        cut = Flashed();
    }

    // The patch uploaded again with another ramdisk than the cut-off run wrote.
    void OtherImages() { app->Box().Write(Patch("rd.bin"), SimFlashPattern("other rd.bin", 0x1000)); }

    // The whole chip (a run that refuses may lay the windows again from the FIS records, as
    // the next start does: the chip is what it must leave).
    std::string Flashed() { return ReadSimChip(Root()); }

    // One byte of a kept copy changed in place.
    void AlterCopy(const std::string &part)
    {
        std::string copy = app->Path(Patch("v@sgoi/mtd_" + part));
        int fd = open(copy.c_str(), O_RDWR);
        char byte = 0;
        ASSERT_EQ(pread(fd, &byte, 1, 100), 1);
        byte ^= 0x01;
        ASSERT_EQ(pwrite(fd, &byte, 1, 100), 1);
        close(fd);
    }

    // dd of this machine, with one byte of what it writes onto zImage's device stored wrong
    // in its first `times` runs.
    void WrongByteOnRestore(int times)
    {
        std::string real = app->Path("/.fake/realdd"), count = app->Path("/.fake/dd.count");
        ASSERT_EQ(symlink("/bin/dd", real.c_str()), 0);
        unlink(app->Path("/bin/dd").c_str());
        app->Box().Script("/bin/dd",
                          "'" + real + "' \"$@\" || exit 1\n"
                          "case \"$*\" in *of=*/dev/mtd1*) ;; *) exit 0;; esac\n"
                          "n=$(cat '" + count + "' 2>/dev/null || echo 0)\n"
                          "echo $((n + 1)) > '" + count + "'\n"
                          "[ \"$n\" -ge " + std::to_string(times) + " ] && exit 0\n"
                          "printf 'x' | '" + real + "' of='" + app->Path("/dev/mtd1") +
                              "' bs=1 seek=77 conv=notrunc 2>/dev/null\n");
        ASSERT_NE(before[1][77], 'x');  // so that the byte written there is a wrong one
    }

    // dd of this machine, which first sends SIGTERM to the updater that runs it, once: at the
    // first copy of the backup.
    void StopAtTheBackup()
    {
        std::string real = app->Path("/.fake/realdd"), stop = app->Path("/.fake/dd.stop");
        ASSERT_EQ(symlink("/bin/dd", real.c_str()), 0);
        unlink(app->Path("/bin/dd").c_str());
        app->Box().Write("/.fake/dd.stop", "");
        app->Box().Script("/bin/dd",
                          "if [ -f '" + stop + "' ]; then\n"
                          "  rm -f '" + stop + "'; u=$PPID\n"
                          "  while [ \"$(cat /proc/$u/comm)\" != updater ]; do\n"
                          "    u=$(cut -d' ' -f4 /proc/$u/stat); done\n"
                          "  kill -TERM $u\n"
                          "fi\n"
                          "exec '" + real + "' \"$@\"\n");
    }

    // SIGKILL to the updater program running in this appliance's patch folder.
    void KillUpdater()
    {
        std::filesystem::path binary = std::filesystem::canonical(UpdaterBinary());
        std::filesystem::path dir = std::filesystem::canonical(app->PatchDir());
        for (const auto &e : std::filesystem::directory_iterator("/proc")) {
            std::error_code ec, ec2;
            std::string name = e.path().filename();
            if (name.find_first_not_of("0123456789") == std::string::npos &&
                std::filesystem::read_symlink(e.path() / "exe", ec) == binary &&
                std::filesystem::read_symlink(e.path() / "cwd", ec2) == dir)
                kill(std::stoi(name), SIGKILL);
        }
    }

    std::string cut;
};

TEST_F(UpdaterRecovery, EachCaseEndsAsItShould)
{
    // A stop asked for while zImage is written: it is finished and verified, rd.gz is never
    // written, and both go back (the grown zImage's erase took rd.gz's first block).
    auto signal = [this](int signo) {
        return [this, signo] {
            size_t line = LineAfterFirstWrite("/dev/mtd1");
            SimFlashAddFault(Root(), "signal " + std::to_string(line) + " " + std::to_string(signo));
        };
    };
    const RecoveryCase cases[] = {
        // A backup that cannot be used, and a patch whose images are not those the cut-off
        // run wrote: nothing is written, the record stays.
        {"a planned copy altered by one byte after a cut-off run",
         [this] {
             CutOffInTheWrite();
             AlterCopy("zImage");
             OtherImages();
         },
         15, Flash::AsCut, "P:-15", kGone, true, true},
        {"a copy the cut-off run never planned, altered: never written",
         [this] {
             CutOffInTheWrite();
             AlterCopy("RedBoot");
         },
         0, Flash::New, "R:0", "", false, false},
        {"the patch folder replaced after a kill, with another image set",
         [this] {
             CutOffInTheWrite();
             std::filesystem::remove_all(app->Path(Patch("v@sgoi")));
             OtherImages();
         },
         15, Flash::AsCut, "P:-15", kGone, false, true},
        // The same patch uploaded again: its images are the ones the record planned, and the
        // write is completed instead (then the update runs whole).
        {"the patch folder replaced after a kill, with the same image set",
         [this] {
             CutOffInTheWrite();
             std::filesystem::remove_all(app->Path(Patch("v@sgoi")));
         },
         0, Flash::New, "R:0", "", false, false},
        {"a planned copy altered by one byte after a cut-off run, the same image set",
         [this] {
             CutOffInTheWrite();
             AlterCopy("zImage");
         },
         0, Flash::New, "R:0", "", false, false},
        // Once that write is completed there is no old flash to go back to: a run that fails
        // after it keeps the record, so that the next one completes it again, and says so,
        // with a code of a changed flash (the plan's own 19 is one of an untouched flash).
        {"the write completed from the same image set, then a plan refused",
         [this] {
             CutOffInTheWrite();
             std::filesystem::remove_all(app->Path(Patch("v@sgoi")));
             app->Box().Write(Patch("vendor"), std::string(0x1001, 'v'));
         },
         20, Flash::New, "P:-20", kCompleted, false, true},
        {"the write completed from the same image set, then a stop before its own",
         [this] {
             CutOffInTheWrite();
             std::filesystem::remove_all(app->Path(Patch("v@sgoi")));
             StopAtTheBackup();
         },
         20, Flash::New, "P:-20", kCompleted, false, true},
        // Names another user could plant in the patch folder after a cut-off run: the kept
        // backup is never reached through them, and no new one is taken over the flash.
        {"a folder at the backup's marker after a cut-off run",
         [this] {
             CutOffInTheWrite();
             ASSERT_EQ(unlink(app->Path(Patch("v@sgoi/complete")).c_str()), 0);
             ASSERT_EQ(mkdir(app->Path(Patch("v@sgoi/complete")).c_str(), 0700), 0);
             OtherImages();
         },
         15, Flash::AsCut, "P:-15", kGone, true, true},
        {"the backup folder swapped for a link to it after a cut-off run",
         [this] {
             CutOffInTheWrite();
             std::string dir = app->Path(Patch("v@sgoi"));
             ASSERT_EQ(rename(dir.c_str(), (dir + ".moved").c_str()), 0);
             ASSERT_EQ(symlink((dir + ".moved").c_str(), dir.c_str()), 0);
             OtherImages();
         },
         15, Flash::AsCut, "P:-15", kGone, true, true},
        {"a restore that stores a wrong byte once is read back and repeated",
         [this] {
             SimFlashAddFault(Root(), "fail WRITE /dev/mtd2 * 5");
             WrongByteOnRestore(1);
         },
         20, Flash::Old, "P:-20", "", false, false},
        {"a restore that always stores a wrong byte keeps the backup",
         [this] {
             SimFlashAddFault(Root(), "fail WRITE /dev/mtd2 * 5");
             WrongByteOnRestore(100);
         },
         20, Flash::AsCut, "P:-20", kKept, true, true},
        {"SIGTERM at a flash request", signal(SIGTERM), 20, Flash::Old, "P:-20", "", false, false},
        {"SIGHUP at a flash request", signal(SIGHUP), 20, Flash::Old, "P:-20", "", false, false},
        {"SIGINT at a flash request", signal(SIGINT), 20, Flash::Old, "P:-20", "", false, false},
        // Without a backup there is no roll-back: the write goes on to its end.
        {"SIGTERM at a flash request, -g", signal(SIGTERM), 0, Flash::New, "R:0", "", false, false,
         {"-g"}},
        // vendor is fixed at one erase block: an image one byte larger is refused by the plan,
        // before the flash is touched, with and without -g.
        {"an image larger than its fixed partition",
         [this] { app->Box().Write(Patch("vendor"), std::string(0x1001, 'v')); }, 19, Flash::Old,
         "P:-19", "", false, false},
        {"an image larger than its fixed partition, -g",
         [this] { app->Box().Write(Patch("vendor"), std::string(0x1001, 'v')); }, 19, Flash::Old,
         "P:-19", "", false, false, {"-g"}},
        {"the kernel's record spelt in capitals", [] {}, 0, Flash::New, "R:0", "", false, false,
         {"-r", "/volume1"}, "ZIMAGE"},
    };
    for (const RecoveryCase &c : cases) {
        SCOPED_TRACE(c.what);
        SimFlashLayout layout = ResizingLayout();
        layout.parts[1].name = c.zImageRecord;
        Build(layout);
        cut.clear();
        c.before();
        SimFlashClearJournal(Root());
        UpdaterRun run = Run({}, c.args);
        EXPECT_EQ(run.status, c.status) << run.output;
        if (c.flash == Flash::Old)
            EXPECT_TRUE(FlashIsOld());
        else if (c.flash == Flash::New)
            EXPECT_TRUE(FlashIsNew());
        else if (!cut.empty())
            EXPECT_EQ(Flashed(), cut) << "the refused run wrote the flash";
        EXPECT_TRUE(RecordsApart());
        EXPECT_EQ(LastProgress(), c.progress);
        EXPECT_EQ(Message(), c.message);
        EXPECT_EQ(BackupKept(), c.backupKept);
        EXPECT_EQ(RecordLeft(), c.recordKept);
        std::string log = app->Box().Read("/var/log/velmupdate.log");
        bool failed = log.find("Failed to accomplish the update! (errno = " +
                               std::to_string(c.status) + ")") != std::string::npos;
        EXPECT_EQ(failed, c.status != 0) << log;
        if (c.message == kCompleted) {
            // The record kept is one the next run completes the write from, then goes on.
            unlink(app->Path(Patch("vendor")).c_str());
            UpdaterRun again = Run({}, c.args);
            EXPECT_EQ(again.status, 0) << again.output;
            EXPECT_TRUE(FlashIsNew());
            EXPECT_FALSE(RecordLeft());
            EXPECT_EQ(Message(), "");
        }
        std::vector<std::string> journal = SimFlashJournal(Root());
        // (a run that first completed a cut-off write wrote that)
        if (c.status == 19 && cut.empty()) {
            for (const std::string &line : journal)
                EXPECT_TRUE(line.find("\tREAD\t") != std::string::npos ||
                            line.find("\tMEMGETINFO\t") != std::string::npos)
                    << line;
        }
        if (std::string(c.what).find("at a flash request") != std::string::npos && c.status) {
            size_t zImageErases = 0, rdErases = 0;
            for (const std::string &line : journal) {
                EXPECT_NE(line.rfind("/dev/mtd2\tWRITE", 0), 0u) << line;
                rdErases += line.rfind("/dev/mtd2\tMEMERASE", 0) == 0;
                zImageErases += line.rfind("/dev/mtd1\tMEMERASE", 0) == 0;
            }
            EXPECT_EQ(zImageErases, 2u);  // its write, and its roll-back
            EXPECT_EQ(rdErases, 1u);      // the roll-back's, which puts its copy back with dd
        }
    }
}

// A run cut off while it moved the patch onto the volume (the system archive decompressed
// and the packages moved into its folder there), then a run that puts the flash back and
// fails its own write: the put-back gives the patch folder back what the cut-off run took
// and takes away what it made on the volume, so neither a start nor a retry finds half an
// update.
TEST_F(UpdaterRecovery, PutBackGivesBackWhatTheCutOffRunTook)
{
    std::string real = app->Path("/.fake/realmv");
    ASSERT_EQ(symlink("/bin/mv", real.c_str()), 0);
    ASSERT_EQ(unlink(app->Path("/bin/mv").c_str()), 0);
    // The updater is stopped when it moves the index archive, after the system archive and
    // the packages are staged: mv waits there, and the updater is killed from outside.
    std::string stopped = app->Path("/.fake/mv.stopped");
    app->Box().Script("/bin/mv", "case \"$*\" in *indexdb.tgz*) : > '" + stopped +
                                     "'; sleep 60; exit 1;; esac\nexec '" + real + "' \"$@\"\n");
    std::thread killer([&] {
        for (int i = 0; i < 2000 && access(stopped.c_str(), F_OK) != 0; ++i)
            usleep(10000);
        KillUpdater();
    });
    std::vector<std::string> packages = app->Box().List(Patch("packages"));
    ASSERT_FALSE(packages.empty());
    UpdaterRun killed = Run({}, {});
    killer.join();
    ASSERT_NE(killed.status, 0) << killed.output;
    ASSERT_TRUE(FlashIsNew());
    ASSERT_TRUE(RecordLeft());
    ASSERT_FALSE(app->Box().Exists(Patch("packages")));
    std::vector<std::string> onVolume = app->Box().List(app->Setup().volume);
    ASSERT_EQ(onVolume.size(), 2u);  // upd@te and the run's own folder
    std::string stage = app->Setup().volume + "/" + onVolume[0];
    ASSERT_EQ(onVolume[0].rfind(".VelmUpgrade.", 0), 0u) << onVolume[0];
    ASSERT_TRUE(app->Box().Exists(stage + "/VelmUpgrade.tar"));
    ASSERT_TRUE(app->Box().Exists(stage + "/VelmUpgradePackages"));

    // The next run puts the flash back, then its plan refuses an image too large for vendor.
    ASSERT_EQ(unlink(app->Path("/bin/mv").c_str()), 0);
    ASSERT_EQ(rename(real.c_str(), app->Path("/bin/mv").c_str()), 0);
    app->Box().Write(Patch("vendor"), std::string(0x1001, 'v'));
    UpdaterRun run = Run({}, {});
    EXPECT_EQ(run.status, 19) << run.output;
    EXPECT_TRUE(FlashIsOld());
    EXPECT_TRUE(RecordsApart());
    EXPECT_EQ(LastProgress(), "P:-19");
    EXPECT_EQ(app->Box().List(app->Setup().volume), std::vector<std::string>{"upd@te"});
    EXPECT_EQ(app->Box().List(Patch("packages")), packages);
    EXPECT_TRUE(app->Box().Exists(Patch("indexdb.tgz")));
    EXPECT_FALSE(RecordLeft());
}

// The patch folder's name swapped for another user's folder once the run is in it (here
// while the flash is backed up): the system archive and the packages are still taken from the
// folder the run entered and checked, never from what the name leads to now.
TEST_F(UpdaterRecovery, RelocationTakesThePatchFolderTheRunEntered)
{
    std::string real = app->Path("/.fake/realdd"), dir = app->PatchDir();
    ASSERT_EQ(symlink("/bin/dd", real.c_str()), 0);
    ASSERT_EQ(unlink(app->Path("/bin/dd").c_str()), 0);
    app->Box().Script("/bin/dd", "if [ ! -d '" + dir + ".moved' ]; then\n"
                                 "  mv '" + dir + "' '" + dir + ".moved' && mkdir '" + dir + "'\n"
                                 "  echo planted > '" + dir + "/hda1.tgz'\n"
                                 "  mkdir '" + dir + "/packages' && echo planted > '" + dir +
                                 "/packages/planted'\n"
                                 "  chown -R 1000:1000 '" + dir + "'\n"
                                 "fi\n"
                                 "exec '" + real + "' \"$@\"\n");
    UpdaterRun run = Run({}, {});
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(FlashIsNew());
    EXPECT_TRUE(app->Box().Exists(app->Setup().volume + "/VelmUpgrade.tar"));
    EXPECT_EQ(app->Box().Read(Patch("hda1.tgz")), "planted\n");
    EXPECT_EQ(app->Box().Read(Patch("packages/planted")), "planted\n");
    EXPECT_FALSE(app->Box().Exists(app->Setup().volume + "/VelmUpgradePackages/planted"));
}

}  // namespace
}  // namespace velmtest
