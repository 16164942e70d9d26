// Every way an update can end before its last step, run on four boards: a clean one, one on
// which an earlier run's write was cut off (its record standing), one cut off right after it
// decompressed the system archive onto the volume (the flash new), and one whose backup was
// kept after a failed roll-back. After each run the exit status, the message file and the
// progress file must say what the flash holds, read on the one chip, and what system the next
// start runs: a code of an untouched flash only over the old images, no message that tells
// the user to restart (or to reboot) a board whose flash is neither old nor new, every flash
// that is neither said so, and no message of the old system over the new one. Then
// the user does what the message says (the way out taken away, the update run again), and
// that run ends 0 with the new flash and nothing of the update's own left.
//
// CI runs a sample of the rows; VELM_CUT_SWEEP=full runs them all (scripts/cutoff-sweep.sh),
// and prints each row: way out, board, status, message, what the flash holds. VELM_EXIT_WAY
// runs the rows of the ways whose name holds its text, on every board.
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cut_sweep.hpp"
#include "updt/steprunner.h"
#include "whole_run_fixture.hpp"

namespace velmtest {
namespace {

enum class Board { Clean, CutOff, CutOffAfterDecompression, KeptAfterRollBack };

const char *BoardName(Board b)
{
    return b == Board::Clean                      ? "clean"
           : b == Board::CutOff                   ? "cut-off write"
           : b == Board::CutOffAfterDecompression ? "cut off after the decompression"
                                                  : "kept backup";
}

class UpdaterExits;

struct WayOut {
    const char *what;
    std::function<void(UpdaterExits &)> arrange;
    std::function<void(UpdaterExits &)> undo = [](UpdaterExits &) {};
    // The run cannot read the flash: a message that does not know what it holds is no lie.
    bool unreadable = false;
    // Started by its bare name with these options (else from the patch folder, with -x).
    std::vector<std::string> bareArgs = {};
    // Started from the patch folder with these options instead of -x.
    std::vector<std::string> args = {};
    // What the row leaves that the sandbox cannot remove, taken away at its end.
    std::function<void(UpdaterExits &)> cleanup = [](UpdaterExits &) {};
};

class UpdaterExits : public WholeRunFixture {
public:
    using WholeRunFixture::app;
    using WholeRunFixture::FakeBefore;
    using WholeRunFixture::Root;
    using WholeRunFixture::Unfake;

    // The line of the request after the first write onto the ramdisk's device in a whole
    // run: a kill there leaves the kernel new and grown over the ramdisk's first block, the
    // ramdisk half written and the old FIS records.
    size_t CutLine()
    {
        static size_t line = 0;
        if (line == 0) {
            Build(false);
            SimFlashClearJournal(Root());
            UpdaterRun clean = Run();
            EXPECT_EQ(clean.status, 0) << clean.output;
            std::vector<std::string> journal = SimFlashJournal(Root());
            for (size_t i = 0; i < journal.size() && !line; ++i) {
                if (journal[i].rfind("/dev/mtd2\tWRITE\t", 0) == 0)
                    line = i + 2;
            }
        }
        return line;
    }

    // The board in the given state, the journal emptied: "" or why it could not be made (the
    // cut line found first: a way out may cut there).
    std::string Make(Board board)
    {
        size_t cut = CutLine();
        Build(false);
        if (board == Board::CutOff) {
            SimFlashAddFault(Root(), "kill " + std::to_string(cut));
            if (Run().status != 137)
                return "the first run was not cut off";
        } else if (board == Board::CutOffAfterDecompression) {
            // The flash new, the system archive decompressed into the run's folder on the
            // volume: killed as xz ends.
            std::string real = app->Path("/.fake/realxz");
            std::filesystem::create_symlink(std::filesystem::read_symlink(app->Path("/usr/bin/xz")),
                                            real);
            unlink(app->Path("/usr/bin/xz").c_str());
            app->Box().Script("/usr/bin/xz", "'" + real + "' \"$@\"\n" + FindUpdater() +
                                                 "kill -KILL $u\nsleep 5\n");
            UpdaterRun first = Run();
            Unfake("/usr/bin/xz");
            if (first.status != 137 || FlashBuild() != kPatchBuild || !Has(kRecord))
                return "the run was not cut off after the decompression: " +
                       std::to_string(first.status);
        } else if (board == Board::KeptAfterRollBack) {
            // The ramdisk's write fails three times; the roll-back cannot erase the kernel.
            for (const char *rule : {"fail WRITE /dev/mtd2 * 5", "fail MEMERASE /dev/mtd1 2 5",
                                     "fail MEMERASE /dev/mtd1 3 5", "fail MEMERASE /dev/mtd1 4 5"})
                SimFlashAddFault(Root(), rule);
            UpdaterRun first = Run();
            if (first.status != 20 || !Has(kRecord))
                return "the roll-back did not fail: " + std::to_string(first.status);
        }
        unlink(app->Path("/simflash/faults").c_str());
        SimFlashClearJournal(Root());
        if ((board == Board::CutOff || board == Board::KeptAfterRollBack) && FlashBuild() != 0)
            return "the flash is whole after the first run";
        return "";
    }

    // A key of the patch's VERSION set (nullptr: removed).
    void PatchKey(const std::string &key, const char *value)
    {
        EditKey(app->PatchDirAbs() + "/VERSION", key, value);
    }
    void EditKey(const std::string &abs, const std::string &key, const char *value)
    {
        std::string text = app->Box().Read(abs), out;
        for (size_t at = 0; at < text.size();) {
            size_t nl = text.find('\n', at);
            std::string line = text.substr(at, nl - at);
            at = nl == std::string::npos ? text.size() : nl + 1;
            if (line.rfind(key + "=", 0) != 0)
                out += line + "\n";
        }
        if (value)
            out += key + "=\"" + value + "\"\n";
        app->Box().Write(abs, out);
    }
    // What every way out changed that the user puts right: the patch's VERSION, the
    // installed system, the faults and the kernel's answers.
    void PutRight()
    {
        app->Box().Write(app->PatchDirAbs() + "/VERSION", Patch(kPatchBuild).files.at("VERSION"));
        app->WriteSystem("/", app->Setup().installed);
        unlink(app->Path("/simflash/faults").c_str());
        unlink(app->Path("/simkernel/405").c_str());
    }
    // Sends SIGTERM to the updater from a tool it runs, once.
    void TermFrom(const std::string &tool, const std::string &when)
    {
        std::string once = app->Path("/.fake/term.once");
        app->Box().Write("/.fake/term.once", "");
        FakeBefore(tool, "case \"$*\" in " + when + ") ;; *) false;; esac && [ -f '" + once +
                             "' ] && { rm -f '" + once + "'; " + FindUpdater() + "kill -TERM $u; }");
    }
    void HoldLock()
    {
        app->Box().Mkdir("/tmp/lock");
        lock_ = open(app->Path("/tmp/lock/lock_updater").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(lock_, 0);
        ASSERT_EQ(flock(lock_, LOCK_EX), 0);
    }
    void ReleaseLock()
    {
        if (lock_ >= 0)
            close(lock_);
        lock_ = -1;
    }
    void TearDown() override { ReleaseLock(); }
    // The migration folder's entries made mutable again.
    void Mutable()
    {
        std::string velm = app->Path(app->DiskFolder() + "/.velm");
        if (std::filesystem::exists(velm))
            EXPECT_EQ(system(("chattr -R -i '" + velm + "'").c_str()), 0) << velm;
    }

    // A record of a write that names a backup this board never had.
    void ForeignRecord()
    {
        std::string text = Has(kRecord) ? app->Box().Read(kRecord) : "";
        std::string digest(64, 'a');
        if (text.empty()) {
            text = "velm flash write 1\nbackup=/volume9/upd@te/v@sgoi\nmanifest=" + digest +
                   "\npart=zImage\nimage=8192 12288 12288 " + std::string(64, 'b') +
                   " zImage\ninstalled=4.0.1.3700\ntarget=4.1.2.3810\n";
        } else {
            size_t at = text.find("manifest=") + 9;
            text.replace(at, 64, digest);
        }
        app->Box().Write(kRecord, text);
    }

    // The backup of a standing record of a write removed (the volume's files lost).
    void RemoveKeptBackup()
    {
        if (!Has(kRecord))
            return;
        std::string backup = app->PatchDirAbs() + "/v@sgoi";
        ASSERT_TRUE(Has(backup));
        std::filesystem::remove_all(app->Path(backup));
    }

    // What the flash holds: "old", "new" (the patch's images and records) or "neither".
    std::string Holds() { return Which(FlashBuild()); }
    // What system the next start runs: "old", "new" or "neither" (the archive an update placed
    // on the volume, else the installed one).
    std::string System()
    {
        std::string placed = PlacedVersion();
        return Which(placed.empty() ? InstalledBuild() : BuildOf(placed));
    }
    static std::string Which(int build)
    {
        return build == kOldBuild ? "old" : build == kPatchBuild ? "new" : "neither";
    }

    static bool Says(const std::string &message, const char *text)
    {
        return message.find(text) != std::string::npos;
    }

    // "" when the run's status, message and last progress record tell the truth about the
    // flash, else what they do not.
    std::string Judge(int status, const std::string &message, const std::string &progress,
                      const std::string &holds, const std::string &system, bool chipUnchanged,
                      const std::string &before, bool unreadable)
    {
        bool restartUnsafe = Says(message, "Do not restart") || Says(message, "before you restart");
        bool reboot = Says(message, "reboot the system");
        std::string stage = progress.substr(0, progress.find(':') + 1);
        std::string value = progress.substr(stage.size());
        if (status == 41) {
            if (!chipUnchanged || progress != before)
                return "41 but the run touched the flash or the progress";
            return "";
        }
        if (value != std::to_string(-status))
            return "the last progress record " + progress + " is not of the status";
        if (status == 0)
            return holds == "new" && !Says(message, "extramsg") ? "" : "0 without the new flash alone";
        if (reboot && holds == "neither")
            return "tells the user to reboot a flash that is neither old nor new";
        if (holds == "neither" && !restartUnsafe)
            return "a flash that is neither old nor new, and no message says so";
        if (holds == "neither" && status != 15 && status != 20 && status != 26)
            return "a flash that is neither old nor new under a code of an untouched one";
        static const int untouched[] = {1, 3, 5, 6, 7, 8, 9, 10, 12, 13, 16, 18, 19, 21};
        for (int code : untouched) {
            if (status == code && holds != "old")
                return "a code of an untouched flash over a flash that is " + holds;
        }
        if (status == 15 && !Says(message, "cut off") && holds != "old")
            return "15 of a failed copy over a flash that is " + holds;
        if (Says(message, "the system is still the old one") && system != "old")
            return "says the system is still the old one over the system that is " + system;
        if (Says(message, "The new system is in place") && (system != "new" || holds != "new"))
            return "says the new system is in place over a system that is " + system +
                   " and a flash that is " + holds;
        if (holds == "new" && !restartUnsafe && !reboot && !Says(message, "contact support"))
            return "a failure over the new flash, and no message says what to do";
        if (holds == "old" && restartUnsafe && !Says(message, "cut off") && !unreadable)
            return "tells the user not to restart an old flash";
        if (holds == "old" && Says(message, "holds parts"))
            return "says the flash holds parts of new images over the old flash";
        return "";
    }

    int lock_ = -1;
    static constexpr const char *kRecord = "/.velm/flash_update";
};

std::vector<WayOut> Ways()
{
    auto fault = [](std::vector<std::string> rules) {
        return [rules](UpdaterExits &t) {
            for (const std::string &r : rules)
                SimFlashAddFault(t.Root(), r);
        };
    };
    auto patchKey = [](const char *key, const char *value) {
        return [key, value](UpdaterExits &t) { t.PatchKey(key, value); };
    };
    auto damagedConversion = [](UpdaterExits &t) {
        t.app->Box().Write(CONFIG_UPDATE_RECORD, std::string("bui\0d 3700\n", 11));
    };
    return {
        {"no way out", [](UpdaterExits &) {}},
        {"the installed VERSION missing",
         [](UpdaterExits &t) { unlink(t.app->Path("/etc.defaults/VERSION").c_str()); }},
        {"the patch's VERSION uploaded again empty",
         [](UpdaterExits &t) { t.app->Box().Write(t.app->PatchDirAbs() + "/VERSION", ""); }},
        {"the installed model identity missing",
         [](UpdaterExits &t) { t.EditKey("/etc.defaults/velminfo.conf", "unique", nullptr); }},
        {"the patch's model identity missing", patchKey("unique", nullptr)},
        {"a patch that is not newer", patchKey("buildnumber", "3700")},
        {"a patch of another model", patchKey("unique", "velm_other_model")},
        {"a patch of major version 1", patchKey("majorversion", "1")},
        {"no room on the system partition", patchKey("extractsize", "99999999")},
        {"no room on the volume for the packages", patchKey("packageextractsize", "99999999")},
        {"an installed version older than 4.0",
         [](UpdaterExits &t) { t.EditKey("/etc.defaults/VERSION", "majorversion", "3"); }},
        {"the update lock held by another", [](UpdaterExits &t) { t.HoldLock(); },
         [](UpdaterExits &t) { t.ReleaseLock(); }},
        {"the MTD buffer cannot be reserved",
         [](UpdaterExits &t) { SimKernelAnswer405(t.Root(), 1, ENOMEM); }},
        {"the MTD buffer cannot be released",
         [](UpdaterExits &t) { SimKernelAnswer405(t.Root(), 0, ENOMEM); }},
        {"the bootloader script cannot be started",
         [](UpdaterExits &t) {
             mkfifo(t.app->Path(t.app->PatchDirAbs() + "/uboot_do_upd.sh").c_str(), 0644);
         },
         [](UpdaterExits &t) { unlink(t.app->Path(t.app->PatchDirAbs() + "/uboot_do_upd.sh").c_str()); }},
        {"the patch directory cannot be entered (a bare name and -v /volume9)",
         [](UpdaterExits &) {}, [](UpdaterExits &) {}, false, {"-v", "/volume9", "-x"}},
        {"the write and the roll-back fail, and the MTD buffer cannot be released",
         [fault](UpdaterExits &t) {
             fault({"fail WRITE /dev/mtd2 * 5", "fail MEMERASE /dev/mtd1 * 5"})(t);
             SimKernelAnswer405(t.Root(), 0, ENOMEM);
         }},
        {"the FIS directory cannot be read", fault({"fail READ /dev/mtd5 * 5"}),
         [](UpdaterExits &) {}, true},
        {"a plan refused: an image too large for vendor",
         [](UpdaterExits &t) {
             t.app->Box().Write(t.app->PatchDirAbs() + "/vendor", std::string(0x1001, 'v'));
         },
         [](UpdaterExits &t) { unlink(t.app->Path(t.app->PatchDirAbs() + "/vendor").c_str()); }},
        {"the copy of the flash into the backup fails",
         [](UpdaterExits &t) { t.FakeBefore("/bin/dd", "case \"$*\" in *if=*/dev/mtd*) exit 1;; esac"); },
         [](UpdaterExits &t) { t.Unfake("/bin/dd"); }},
        {"every write of the ramdisk fails", fault({"fail WRITE /dev/mtd2 * 5"})},
        {"the ramdisk reads back wrong", fault({"corrupt /dev/mtd2 *"})},
        {"the write and the roll-back fail",
         fault({"fail WRITE /dev/mtd2 * 5", "fail MEMERASE /dev/mtd1 * 5"})},
        {"SIGTERM at the first flash request", fault({"signal 1 15"})},
        {"SIGTERM while the flash is backed up",
         [](UpdaterExits &t) { t.TermFrom("/bin/dd", "*if=*/dev/mtd*"); },
         [](UpdaterExits &t) { t.Unfake("/bin/dd"); }},
        {"SIGTERM while the system archive is decompressed",
         [](UpdaterExits &t) { t.TermFrom("/usr/bin/xz", "*"); },
         [](UpdaterExits &t) { t.Unfake("/usr/bin/xz"); }},
        {"the system archive cannot be decompressed",
         [](UpdaterExits &t) { t.FakeBefore("/usr/bin/xz", "exit 1"); },
         [](UpdaterExits &t) { t.Unfake("/usr/bin/xz"); }},
        {"the volume no longer mounted",
         [](UpdaterExits &t) {
             t.app->Box().Write("/proc/mounts", "rootfs / rootfs rw 0 0\n");
         },
         [](UpdaterExits &t) { t.app->AddMount(t.app->Setup().volumeDevice, t.app->Setup().volume); }},
        {"a group update (-g)", [](UpdaterExits &) {}, [](UpdaterExits &) {}, false, {}, {"-g"}},
        {"a run with -r", [](UpdaterExits &) {}, [](UpdaterExits &) {}, false, {},
         {"-r", "/volume1"}},
        {"SIGTERM at the twentieth flash request", fault({"signal 20 15"})},
        {"SIGTERM at the first flash request, and every write of the kernel fails",
         fault({"signal 1 15", "fail WRITE /dev/mtd1 * 5"})},
        {"SIGHUP at the twentieth flash request", fault({"signal 20 1"})},
        {"the backup of the earlier write gone, and no room on the volume for the packages",
         [](UpdaterExits &t) {
             t.RemoveKeptBackup();
             t.PatchKey("packageextractsize", "99999999");
         }},
        {"the backup of the earlier write gone, and the MTD buffer cannot be released",
         [](UpdaterExits &t) {
             t.RemoveKeptBackup();
             SimKernelAnswer405(t.Root(), 0, ENOMEM);
         }},
        {"SIGTERM at the twentieth flash request, the backup of the earlier write gone",
         [fault](UpdaterExits &t) {
             t.RemoveKeptBackup();
             fault({"signal 20 15"})(t);
         }},
        {"SIGTERM at the request after the ramdisk's first write",
         [](UpdaterExits &t) {
             SimFlashAddFault(t.Root(), "signal " + std::to_string(t.CutLine()) + " 15");
         }},
        {"the migration set cannot be swapped in",
         [](UpdaterExits &t) {
             std::string fresh = t.app->Path(t.app->DiskFolder() + "/.velm/patch.new");
             t.FakeBefore("/bin/cp", "case \"$*\" in *VERSION*) \"$R/.fake/realcp\" \"$@\" && "
                                     "chattr +i '" + fresh + "'; exit $?;; esac");
         },
         [](UpdaterExits &t) {
             t.Mutable();
             std::filesystem::remove_all(t.app->Path(t.app->DiskFolder() + "/.velm/patch.new"));
             t.Unfake("/bin/cp");
         },
         false, {}, {}, [](UpdaterExits &t) { t.Mutable(); }},
        {"a damaged record of a write",
         [](UpdaterExits &t) {
             t.app->Box().Mkdir("/.velm");
             t.app->Box().Write(UpdaterExits::kRecord, std::string("velm flash write 1\nbui\0ld\n", 24));
         }},
        {"a record of a write that names another backup", [](UpdaterExits &t) { t.ForeignRecord(); }},
        {"a damaged record of a write, and the MTD buffer cannot be released",
         [](UpdaterExits &t) {
             t.app->Box().Mkdir("/.velm");
             t.app->Box().Write(UpdaterExits::kRecord, std::string("velm flash write 1\nbui\0ld\n", 24));
             SimKernelAnswer405(t.Root(), 0, ENOMEM);
         }},
        {"a damaged conversion record", damagedConversion},
        {"the backup of the earlier write gone", [](UpdaterExits &t) { t.RemoveKeptBackup(); }},
        {"the backup of the earlier write gone, and a damaged conversion record",
         [damagedConversion](UpdaterExits &t) {
             t.RemoveKeptBackup();
             damagedConversion(t);
         }},
    };
}

struct Row {
    size_t way;
    Board board;
};

// The rows CI runs (all of them with VELM_CUT_SWEEP=full): a refusal after a cut-off write of
// each kind (room, the patch's VERSION, the buffer, the patch folder), a stop asked for while
// a cut-off write is settled, a refusal after a failed roll-back, failures that leave the
// flash neither old nor new, a failure after the new system was placed by a run that first
// completed a cut-off write, a refusal after such a completion, and a cut-off write that
// cannot be settled when the buffer cannot be released either.
std::vector<Row> Sample(const std::vector<Row> &all, const std::vector<WayOut> &ways)
{
    const char *sweep = getenv("VELM_CUT_SWEEP");
    if (sweep && std::string(sweep) == "full")
        return SweepSample(all, 0);
    if (const char *only = getenv("VELM_EXIT_WAY")) {
        std::vector<Row> rows;
        for (const Row &r : all)
            if (std::string(ways[r.way].what).find(only) != std::string::npos)
                rows.push_back(r);
        return rows;
    }
    const std::pair<const char *, Board> chosen[] = {
        {"no room on the volume for the packages", Board::CutOff},
        {"no room on the volume for the packages", Board::CutOffAfterDecompression},
        {"the patch's VERSION uploaded again empty", Board::CutOff},
        {"the MTD buffer cannot be reserved", Board::CutOff},
        {"the patch directory cannot be entered (a bare name and -v /volume9)", Board::CutOff},
        {"SIGTERM at the twentieth flash request", Board::CutOff},
        {"a patch that is not newer", Board::KeptAfterRollBack},
        {"the write and the roll-back fail", Board::Clean},
        {"the write and the roll-back fail, and the MTD buffer cannot be released",
         Board::KeptAfterRollBack},
        {"a damaged record of a write", Board::Clean},
        {"the backup of the earlier write gone, and a damaged conversion record", Board::CutOff},
        {"the backup of the earlier write gone, and no room on the volume for the packages",
         Board::CutOff},
        {"a damaged record of a write, and the MTD buffer cannot be released", Board::CutOff},
    };
    std::vector<Row> rows;
    for (const auto &[what, board] : chosen) {
        for (const Row &r : all) {
            if (ways[r.way].what == std::string(what) && r.board == board)
                rows.push_back(r);
        }
    }
    EXPECT_EQ(rows.size(), std::size(chosen));
    return rows;
}

std::vector<Row> Rows()
{
    std::vector<Row> rows;
    size_t ways = Ways().size();
    for (size_t w = 0; w < ways; ++w) {
        for (Board b : {Board::Clean, Board::CutOff, Board::CutOffAfterDecompression,
                        Board::KeptAfterRollBack})
            rows.push_back({w, b});
    }
    return rows;
}

TEST_F(UpdaterExits, EveryEarlyEndSaysWhatTheFlashHolds)
{
    std::vector<WayOut> ways = Ways();
    std::vector<Row> all = Rows();
    std::vector<Row> rows = Sample(all, ways);
    size_t truthful = 0;
    std::string wrong;
    for (const Row &row : rows) {
        const WayOut &way = ways[row.way];
        std::string where = std::string(way.what) + " / " + BoardName(row.board);
        SCOPED_TRACE(where);
        std::string made = Make(row.board);
        if (!made.empty()) {
            wrong += " " + where + ": " + made + "\n";
            continue;
        }
        std::string chipBefore = ReadSimChip(Root()), progressBefore = LastProgress();
        way.arrange(*this);
        UpdaterRun run =
            !way.bareArgs.empty()
                ? RunUpdaterAs(Root(), UpdaterBinary(), "updater", way.bareArgs)
            : !way.args.empty()
                ? RunUpdaterAs(Root(), UpdaterBinary(), app->PatchDir() + "/updater", way.args)
                : Run();
        std::string message = Message(), progress = LastProgress(), holds = Holds();
        std::string why = Judge(run.status, message, progress, holds, System(),
                                ReadSimChip(Root()) == chipBefore, progressBefore, way.unreadable);
        fprintf(stderr, "exit row: %s | %s | %d | %s | flash %s | system %s | %s\n", way.what,
                BoardName(row.board), run.status, progress.c_str(), holds.c_str(),
                System().c_str(), message.empty() ? "-" : message.substr(10, 60).c_str());
        // The user does what the message says: the way out goes, the update is run again (a
        // message that says this patch completes the write: as it is).
        bool promised = Says(message, "uploaded again, completes the write");
        if (why.empty() && (promised || !Says(message, "contact support"))) {
            if (!promised) {
                way.undo(*this);
                PutRight();
            }
            UpdaterRun again = Run();
            if (again.status != 0 || Holds() != "new" || Says(Message(), "extramsg"))
                why = "run again: " + std::to_string(again.status) + " " + Holds() + " " + Message();
            else if (std::string start = NextStart(); !start.empty())
                why = "run again, then the next start: " + start;
            else if (std::string left = Leftovers(); !left.empty())
                why = "run again: left" + left;
        }
        way.cleanup(*this);
        if (why.empty())
            ++truthful;
        else
            wrong += " " + where + ": " + std::to_string(run.status) + " " + progress + " " +
                     holds + ": " + why + "\n";
    }
    fprintf(stderr, "exit sweep of %zu ways on 4 boards: %zu of %zu rows tell the truth (of %zu)\n",
            ways.size(), truthful, rows.size(), all.size());
    EXPECT_EQ(truthful, rows.size()) << wrong;
}

}  // namespace
}  // namespace velmtest
