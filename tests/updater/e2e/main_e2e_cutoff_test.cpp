// Updates cut off at any change they make in the whole run (each write, rename, removal,
// folder made and sync of the updater and of the programs it runs, and each flash request
// that changes the flash), killed or with the power lost, then the next start of the system,
// the same patch run again and a newer patch: each ends with the flash, the installed system
// and the migration copy of one version, the patch whole for the retry, nothing of the
// update's own left behind and the exit statuses docs/UPDATER.md gives.
//
// CI runs a sample of the cut points; VELM_CUT_SWEEP=full runs them all, and
// VELM_CUT_SWEEP_SHARD=i/n only the ith of n shares of them (scripts/cutoff-sweep.sh).
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cut_sweep.hpp"
#include "powercut.hpp"
#include "whole_run_fixture.hpp"

namespace velmtest {
namespace {

// A cut point: before the nth change step of the run, or at journal line n of the flash.
struct CutPoint {
    bool flash;
    size_t n;
};

std::string Describe(const CutPoint &p)
{
    return (p.flash ? "flash request " : "step ") + std::to_string(p.n);
}

class UpdaterCutOff : public WholeRunFixture {
protected:
    std::vector<std::string> Keep()
    {
        return {Root() + "/dev/mtd",          Root() + "/simflash/",
                Root() + "/simkernel/",       Root() + "/.e2e.",
                Root() + "/.fake/mount.calls", Root() + "/.fake/umount.calls",
                Root() + "/.fake/get_key_value.calls"};
    }

    // The points of a whole run without faults: its change steps, and the flash requests
    // that change the flash (the reads between them change nothing).
    std::vector<CutPoint> Points(bool moved)
    {
        Build(moved);
        PowerCut power(Root() + "/.powercut", Keep());
        SimFlashClearJournal(Root());
        UpdaterRun clean = Run(power.Env());
        EXPECT_EQ(clean.status, 0) << clean.output << clean.syslog;
        std::vector<CutPoint> points;
        for (size_t n = 1; n <= power.Steps(); ++n)
            points.push_back({false, n});
        std::vector<std::string> journal = SimFlashJournal(Root());
        for (size_t i = 0; i < journal.size(); ++i) {
            if (journal[i].find("\tREAD\t") == std::string::npos &&
                journal[i].find("\tMEMGETINFO\t") == std::string::npos)
                points.push_back({true, i + 1});
        }
        return points;
    }

    // One cut and what follows it; "" when every part ends whole, else what did not.
    std::string CutAt(bool moved, const CutPoint &p, bool powerLoss)
    {
        Build(moved);
        PowerCut power(Root() + "/.powercut", Keep());
        if (p.flash)
            SimFlashAddFault(Root(), "kill " + std::to_string(p.n));
        UpdaterRun first = Run(p.flash ? power.Env() : power.EnvStoppingAt(p.n));
        if (first.status != 137 || (!p.flash && !power.Stopped()))
            return "the run was not cut off (" + std::to_string(first.status) + ")";
        said = p.flash ? "" : power.StepSaid(p.n);
        if (powerLoss)
            power.Cut();
        power.Forget();
        unlink(app->Path("/simflash/faults").c_str());
        std::string fault = NextStart();
        if (!fault.empty())
            return "the start after the cut: " + fault;
        int installed = InstalledBuild();
        if (installed == kPatchBuild && !OneVersion(kPatchBuild).empty())
            return "installed by the start after the cut: " + OneVersion(kPatchBuild);
        // The same patch again: it completes the update, or, once a start installed it,
        // is refused as not newer.
        UpdaterRun second = Run();
        int expected = installed == kPatchBuild ? 10 : 0;
        if (second.status != expected)
            return "the second run ended " + std::to_string(second.status) + ", not " +
                   std::to_string(expected) + ": " + second.syslog;
        if (!(fault = NextStart()).empty())
            return "the start after the second run: " + fault;
        if (!OneVersion(kPatchBuild).empty())
            return "after the second run: " + OneVersion(kPatchBuild);
        if (second.status == 0 && !Leftovers().empty())
            return "left by the second run:" + Leftovers();
        Upload(Patch(kNewerBuild));
        UpdaterRun third = Run();
        if (third.status != 0)
            return "the newer patch ended " + std::to_string(third.status) + ": " + third.syslog;
        if (!(fault = NextStart()).empty())
            return "the start after the newer patch: " + fault;
        if (!OneVersion(kNewerBuild).empty())
            return "after the newer patch: " + OneVersion(kNewerBuild);
        if (!Leftovers().empty())
            return "left by the newer patch:" + Leftovers();
        return "";
    }

    std::string said;  // the step the last cut came before

    // A run whose plan refuses (an image too large for its fixed partition) after it settled
    // the record of a cut-off run: all of one version, nothing of either run left.
    void ExpectSettledByARefusedRun(int build)
    {
        app->Box().Write(app->PatchDirAbs() + "/vendor", std::string(0x1001, 'v'));
        UpdaterRun refused = Run();
        EXPECT_EQ(refused.status, 19) << refused.syslog;
        EXPECT_EQ(OneVersion(build), "");
        EXPECT_FALSE(Has("/.velm/flash_update"));
        EXPECT_EQ(Leftovers(), "");
    }

    void Sweep(bool powerLoss, size_t sample)
    {
        for (bool moved : {false, true}) {
            const char *variant = moved ? "the archive moved" : "-x";
            std::vector<CutPoint> all = Points(moved);
            std::vector<CutPoint> points = SweepSample(all, sample);
            ASSERT_FALSE(points.empty());
            size_t whole = 0;
            std::string broken;
            for (const CutPoint &p : points) {
                std::string fault = CutAt(moved, p, powerLoss);
                if (fault.empty())
                    ++whole;
                else
                    broken += "\n  " + Describe(p) + " (" + said + "): " + fault.substr(0, 2000);
            }
            fprintf(stderr, "%s sweep (%s): %zu of %zu cut points end whole (of %zu in the run)\n",
                    powerLoss ? "power-cut" : "kill", variant, whole, points.size(), all.size());
            EXPECT_EQ(whole, points.size()) << variant << ", points not whole:" << broken;
        }
    }
};

TEST_F(UpdaterCutOff, EveryKillEndsInOneVersion)
{
    Sweep(false, 12);
}

TEST_F(UpdaterCutOff, EveryPowerCutEndsInOneVersion)
{
    Sweep(true, 12);
}

// The power lost at the first request that changes the flash (the first move, the first
// erase): the record of the write and every copy of the backup must have been durable
// before it, or nothing can put the flash back. The sampled sweeps may pass over these.
TEST_F(UpdaterCutOff, APowerCutAtTheFirstFlashChangeFindsTheRecordAndTheBackup)
{
    for (bool moved : {false, true}) {
        Points(moved);
        std::vector<std::string> journal = SimFlashJournal(Root());
        for (const char *request : {"\tSETPARTSIZE\t", "\tMEMERASE\t"}) {
            size_t first = 0;
            for (size_t i = 0; i < journal.size() && !first; ++i) {
                if (journal[i].find(request) != std::string::npos)
                    first = i + 1;
            }
            if (!first)
                continue;
            EXPECT_EQ(CutAt(moved, {true, first}, true), "")
                << (moved ? "moved" : "-x") << ", at " << journal[first - 1];
        }
    }
}

// The same cuts followed by a patch of other images copied over the patch folder's files
// (its backup folder stays): that patch cannot complete the cut-off write, so the flash goes
// back from the backup. The kept copies and the backup folder's own name must have been
// durable before the first change, or the retry finds no backup and refuses (15).
TEST_F(UpdaterCutOff, APowerCutAtTheFirstFlashChangeLeavesABackupThatPutsTheFlashBack)
{
    Points(false);
    std::vector<std::string> journal = SimFlashJournal(Root());
    // The write's first move (its partition's, just before its erase) and first erase.
    size_t erase = 0, move = 0;
    for (size_t i = 0; i < journal.size() && !erase; ++i) {
        if (journal[i].find("\tMEMERASE\t") != std::string::npos)
            erase = i + 1;
        else if (journal[i].find("\tSETPARTSIZE\t") != std::string::npos)
            move = i + 1;
    }
    ASSERT_GT(move, 0u);
    ASSERT_GT(erase, move);
    for (size_t first : {move, erase}) {
        SCOPED_TRACE(journal[first - 1]);
        Build(false);
        PowerCut power(Root() + "/.powercut", Keep());
        SimFlashAddFault(Root(), "kill " + std::to_string(first));
        ASSERT_EQ(Run(power.Env()).status, 137);
        power.Cut();
        power.Forget();
        unlink(app->Path("/simflash/faults").c_str());
        EXPECT_EQ(NextStart(), "");
        for (const auto &[name, bytes] : Patch(kNewerBuild).files)
            app->Box().Write(app->PatchDirAbs() + "/" + name, bytes, name == "updater" ? 0755 : 0644);
        UpdaterRun newer = Run();
        EXPECT_EQ(newer.status, 0) << newer.syslog;
        EXPECT_NE(newer.syslog.find("the flash is as the kept backup in "), std::string::npos)
            << newer.syslog;
        EXPECT_EQ(NextStart(), "");
        EXPECT_EQ(OneVersion(kNewerBuild), "");
        EXPECT_EQ(Leftovers(), "");
    }
}

const char *kKeptMessage =
    "extramsg=\"The update failed and the flash could not be put back; its old contents are "
    "kept. Do not restart the system: run the update again to put the flash back.\"\n";

// A stop asked for at each move of the relocation, with -x (the archive decompressed) and
// without (moved): the flash goes back, what the run took from the patch folder goes back
// there and nothing of it stays on the volume, so the retry finds the patch as uploaded and
// places all of it.
TEST_F(UpdaterCutOff, AStopAtEachMoveGivesThePatchFolderBack)
{
    const struct {
        bool moved;
        const char *tool, *args;  // the tool stopped at, and the arguments it is stopped at
    } cases[] = {
        {false, "/usr/bin/xz", "*"},             {false, "/bin/mv", "*'/packages '*"},
        {false, "/bin/mv", "*'/indexdb.tgz '*"}, {true, "/bin/mv", "*'/hda1.tgz '*"},
        {true, "/bin/mv", "*'/packages '*"},     {true, "/bin/mv", "*'/indexdb.tgz '*"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.moved ? "moved, " : "-x, ") + c.tool + " " + c.args);
        Build(c.moved);
        FakeBefore(c.tool, "case \"$*\" in " + std::string(c.args) + ")\n" + FindUpdater() +
                               "kill -TERM $u;; esac");
        UpdaterRun run = Run();
        EXPECT_EQ(run.status, 26) << run.syslog;
        EXPECT_NE(run.syslog.find(" by signal 15"), std::string::npos) << run.syslog;
        EXPECT_EQ(run.output, "");  // the stopped tool itself did its work
        EXPECT_EQ(LastProgress(), "C:-26");
        EXPECT_EQ(FlashBuild(), kOldBuild);
        EXPECT_EQ(MigrationBuild(), kOldBuild);
        EXPECT_TRUE(PatchWhole(kPatchBuild));
        EXPECT_EQ(Leftovers(), "");
        Unfake(c.tool);
        UpdaterRun retry = Run();
        EXPECT_EQ(retry.status, 0) << retry.syslog;
        EXPECT_EQ(NextStart(), "");
        EXPECT_EQ(OneVersion(kPatchBuild), "");
        EXPECT_EQ(Leftovers(), "");
    }
}

// The migration copy failing on its third file: the update goes on, and the set kept before
// stays whole (nothing of the new one beside it).
TEST_F(UpdaterCutOff, AFailedMigrationCopyKeepsTheOldSetWhole)
{
    Build(false);
    FakeBefore("/bin/cp", "case \"$*\" in *patch.new/updater) exit 1;; esac");
    UpdaterRun run = Run();
    EXPECT_EQ(run.status, 0) << run.syslog;
    EXPECT_NE(run.syslog.find("fail to backup image files. file(updater)"), std::string::npos)
        << run.syslog;
    EXPECT_EQ(MigrationBuild(), kOldBuild);
    EXPECT_EQ(NextStart(), "");
    EXPECT_EQ(Leftovers(), "");
    EXPECT_EQ(FlashBuild(), kPatchBuild);
    EXPECT_EQ(InstalledBuild(), kPatchBuild);
}

// A record of the write that cannot be removed once everything is in place (20, "run the
// update again"), with an earlier update's archive, packages and index still waiting on the
// volume: the retry puts back the flash, the migration copy, the patch's packages and what
// the earlier update left, before its own plan refuses; a retry after it completes.
TEST_F(UpdaterCutOff, ARecordThatCannotBeRemovedIsUndoneWholeByTheRetry)
{
    Build(false);
    app->Box().Write(Vol("VelmUpgrade.tar.gz"), "earlier archive");
    app->Box().Write(Vol("VelmUpgradePackages/earlier.pkg"), "earlier package");
    app->Box().Write(Vol("VelmUpgradeIndexdb.tgz"), "earlier index");
    std::string record = app->Path("/.velm/flash_update"), failed = app->Path("/.fake/chattr.failed");
    FakeBefore("/bin/cp", "case \"$*\" in *patch.new/VERSION)\n"
                          "chattr +i '" + record + "' 2>/dev/null || : > '" + failed + "';; esac");
    UpdaterRun run = Run();
    int undone = system(("chattr -i '" + record + "' 2>/dev/null").c_str());
    (void)undone;
    if (Has("/.fake/chattr.failed"))
        GTEST_SKIP() << "the file system here cannot make a file immutable";
    Unfake("/bin/cp");
    EXPECT_EQ(run.status, 20) << run.syslog;
    EXPECT_EQ(Message(), kKeptMessage);
    EXPECT_TRUE(Has("/.velm/flash_update"));
    EXPECT_TRUE(Has(app->PatchDirAbs() + "/v@sgoi"));

    app->Box().Write(app->PatchDirAbs() + "/vendor", std::string(0x1001, 'v'));
    UpdaterRun refused = Run();
    EXPECT_EQ(refused.status, 19) << refused.syslog;
    EXPECT_EQ(FlashBuild(), kOldBuild);
    EXPECT_EQ(MigrationBuild(), kOldBuild);
    EXPECT_TRUE(PatchWhole(kPatchBuild));
    EXPECT_FALSE(Has("/.velm/flash_update"));
    EXPECT_EQ(app->Box().Read(Vol("VelmUpgrade.tar.gz")), "earlier archive");
    EXPECT_EQ(app->Box().List(Vol("VelmUpgradePackages")), std::vector<std::string>{"earlier.pkg"});
    EXPECT_EQ(app->Box().Read(Vol("VelmUpgradeIndexdb.tgz")), "earlier index");
    EXPECT_EQ(app->Box().List(app->Setup().volume),
              (std::vector<std::string>{".VelmUpgradePlaced", "VelmUpgrade.tar.gz",
                                        "VelmUpgradeIndexdb.tgz", "VelmUpgradePackages",
                                        "upd@te"}));

    unlink(app->Path(app->PatchDirAbs() + "/vendor").c_str());
    UpdaterRun retry = Run();
    EXPECT_EQ(retry.status, 0) << retry.syslog;
    EXPECT_EQ(NextStart(), "");
    EXPECT_EQ(OneVersion(kPatchBuild), "");
    // Not placed by an update of this system's, the earlier entries are kept aside, never removed.
    std::string kept;
    for (const std::string &name : app->Box().List(app->Setup().volume)) {
        if (name.rfind(".VelmUpgrade.", 0) == 0)
            kept = name;
    }
    ASSERT_NE(kept, "");
    EXPECT_EQ(Leftovers(), " " + kept);
    EXPECT_EQ(app->Box().Read(Vol(kept + "/old/VelmUpgrade.tar.gz")), "earlier archive");
    EXPECT_EQ(app->Box().List(Vol(kept + "/old/VelmUpgradePackages")),
              std::vector<std::string>{"earlier.pkg"});
    EXPECT_EQ(app->Box().Read(Vol(kept + "/old/VelmUpgradeIndexdb.tgz")), "earlier index");
}

// The installed build cannot be read when the conversion begins: the update still ends with
// success, but only once the record of the write is gone.
TEST_F(UpdaterCutOff, NoSuccessWithTheRecordLeft)
{
    Build(false);
    FakeBefore("/bin/cp", "case \"$*\" in *patch.new/VERSION)\n"
                          "printf 'majorversion=\"4\"\\n' > \"$R/etc.defaults/VERSION\";; esac");
    UpdaterRun run = Run();
    EXPECT_EQ(run.status, 0) << run.syslog;
    EXPECT_EQ(LastProgress(), "C:0");
    EXPECT_FALSE(Has("/.velm/flash_update"));
    EXPECT_FALSE(Has(app->PatchDirAbs() + "/v@sgoi"));
    EXPECT_EQ(NextStart(), "");
    EXPECT_EQ(OneVersion(kPatchBuild), "");
}

// Cut off after the archives were placed, before the record went: the start installs the new
// system, and a later update (here one its plan refuses) must not put the old flash back
// under it.
TEST_F(UpdaterCutOff, AStartAfterThePlacementKeepsTheNewFlash)
{
    Build(false);
    size_t clear = 0;
    {
        PowerCut power(Root() + "/.powercut", Keep());
        ASSERT_EQ(Run(power.Env()).status, 0);
        clear = power.FirstStep("unlink", Root() + "/.velm/flash_update");
    }
    ASSERT_GT(clear, 0u);
    Build(false);
    PowerCut power(Root() + "/.powercut", Keep());
    ASSERT_EQ(Run(power.EnvStoppingAt(clear)).status, 137);
    power.Cut();
    EXPECT_TRUE(Has("/.velm/flash_update"));
    EXPECT_EQ(NextStart(), "");
    EXPECT_EQ(OneVersion(kPatchBuild), "");

    Upload(Patch(kNewerBuild));
    ExpectSettledByARefusedRun(kPatchBuild);
}

// The step of a clean run after the first step that said what (0 when none).
size_t StepAfter(const PowerCut &power, const std::string &said)
{
    for (size_t n = 1; n <= power.Steps(); ++n) {
        if (power.StepSaid(n) == said)
            return n + 1;
    }
    return 0;
}

// The step of a clean run after its nth rename to name (from 1) once the placement began
// (the list of what it places written): 0 when none.
size_t AfterPlacingRename(const PowerCut &power, const std::string &name, int nth = 1)
{
    bool placing = false;
    for (size_t n = 1; n <= power.Steps(); ++n) {
        const std::string said = power.StepSaid(n);
        if (placing && said == "rename " + name && --nth == 0)
            return n + 1;
        placing = placing || said == "rename placing";
    }
    return 0;
}

// Every syncfs failing: the update is in place and ends 0, but it is never announced (no
// record of stage 'R', no success line in the log) before what it wrote is on the disk.
TEST_F(UpdaterCutOff, NoSuccessRecordBeforeTheSyncs)
{
    Build(false);
    PowerCut power(Root() + "/.powercut", Keep());
    std::vector<std::string> env = power.Env();
    env.push_back("VELM_POWERCUT_SYNCFS_FAILS=1");
    UpdaterRun run = Run(env);
    EXPECT_EQ(run.status, 0) << run.syslog;
    EXPECT_EQ(LastProgress(), "C:0");
    EXPECT_EQ(app->Box().Read("/var/log/velmupdate.log").find("Congratulation"), std::string::npos);
    EXPECT_NE(run.syslog.find("fail to sync"), std::string::npos) << run.syslog;
}

// A user's file at the index archive's name, set aside by a run killed right after (the
// run's own took the name in exchange); the next run cut off in its put-back once it took the
// run's own back, and the name filled again by the user: the run after still puts the flash,
// the patch folder and the migration copy back, then completes; what the user had there
// first stays in the cut-off run's folder, what they put there again in the last run's.
TEST_F(UpdaterCutOff, AUserRefillingASetAsideNameNeverBlocksThePutBack)
{
    auto plant = [this](const char *text) {
        app->Box().Write(Vol("VelmUpgradeIndexdb.tgz"), text);
        ASSERT_EQ(chown(app->Path(Vol("VelmUpgradeIndexdb.tgz")).c_str(), 1000, 1000), 0);
    };
    size_t cut = 0, putBackCut = 0;
    Build(false);
    plant("first");
    {
        PowerCut power(Root() + "/.powercut", Keep());
        ASSERT_EQ(Run(power.Env()).status, 0);
        // Its renames to the name: into it while it is held (refused), in exchange, aside.
        cut = AfterPlacingRename(power, "VelmUpgradeIndexdb.tgz", 3);
    }
    ASSERT_GT(cut, 0u);
    auto cutOff = [&] {
        Build(false);
        plant("first");
        PowerCut power(Root() + "/.powercut", Keep());
        ASSERT_EQ(Run(power.EnvStoppingAt(cut)).status, 137);
        bool asideOnly = false;
        for (const std::string &name : app->Box().List(app->Setup().volume))
            asideOnly = asideOnly || app->Box().Exists(Vol(name + "/old/VelmUpgradeIndexdb.tgz"));
        ASSERT_TRUE(asideOnly);
    };
    cutOff();
    {
        PowerCut power(Root() + "/.powercut", Keep());
        ASSERT_EQ(Run(power.Env()).status, 0);
        putBackCut = StepAfter(power, "rename VelmUpgradeIndexdb.tgz");  // taken back
    }
    ASSERT_GT(putBackCut, 0u);
    cutOff();
    {
        PowerCut power(Root() + "/.powercut", Keep());
        ASSERT_EQ(Run(power.EnvStoppingAt(putBackCut)).status, 137);
    }
    ASSERT_FALSE(Has(Vol("VelmUpgradeIndexdb.tgz")));
    plant("second");
    UpdaterRun run = Run();
    EXPECT_EQ(run.status, 0) << run.syslog;
    std::vector<std::string> left;
    for (const std::string &name : app->Box().List(app->Setup().volume)) {
        if (name.rfind(".VelmUpgrade.", 0) == 0)
            left.push_back(name);
    }
    // Both of the user's files are kept, each in the folder of the run that set it aside.
    ASSERT_EQ(left.size(), 2u);
    std::vector<std::string> kept;
    for (const std::string &name : left)
        kept.push_back(app->Box().Read(Vol(name + "/old/VelmUpgradeIndexdb.tgz")));
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(kept, (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(NextStart(), "");
    EXPECT_EQ(OneVersion(kPatchBuild), "");
    EXPECT_EQ(Leftovers(), " " + left[0] + " " + left[1]);
}

// A run on a second volume cut off once the system archive is placed there, and that volume
// not mounted at the next run: the run refuses (the record, the backup and the new flash
// stay) and names the volume; once it is mounted again, a run puts everything back.
TEST_F(UpdaterCutOff, AnUnmountedVolumeIsNotAnEmptyOne)
{
    Build(false);
    app->Box().Mkdir("/volume2");
    app->AddMount("/dev/vg2/volume_2", "/volume2");
    const std::string mounts = app->Box().Read("/proc/mounts");
    auto run = [this](const std::vector<std::string> &env) {
        return RunUpdaterAs(Root(), UpdaterBinary(), app->PatchDir() + "/updater",
                            {"-x", "-v", "/volume2"}, false, env);
    };
    size_t cut = 0;
    {
        PowerCut power(Root() + "/.powercut", Keep());
        ASSERT_EQ(run(power.Env()).status, 0);
        cut = AfterPlacingRename(power, "VelmUpgrade.tar");
    }
    ASSERT_GT(cut, 0u);
    Build(false);
    app->Box().Mkdir("/volume2");
    app->Box().Write("/proc/mounts", mounts);
    {
        PowerCut power(Root() + "/.powercut", Keep());
        ASSERT_EQ(run(power.EnvStoppingAt(cut)).status, 137);
    }
    ASSERT_TRUE(Has("/volume2/VelmUpgrade.tar"));
    // Unmounted: the mount point shows an empty folder, the mount table lacks the volume.
    ASSERT_EQ(rename(app->Path("/volume2").c_str(), app->Path("/volume2.off").c_str()), 0);
    app->Box().Mkdir("/volume2");
    app->Box().Write("/proc/mounts", "rootfs / rootfs rw 0 0\n");
    app->AddMount(app->Setup().volumeDevice, app->Setup().volume);
    UpdaterRun refused = run({});
    EXPECT_EQ(refused.status, 20) << refused.syslog;
    EXPECT_NE(Message().find("The volume /volume2 "), std::string::npos) << Message();
    EXPECT_EQ(FlashBuild(), kPatchBuild);
    EXPECT_TRUE(Has("/.velm/flash_update"));
    EXPECT_TRUE(Has(app->PatchDirAbs() + "/v@sgoi"));

    ASSERT_EQ(rmdir(app->Path("/volume2").c_str()), 0);
    ASSERT_EQ(rename(app->Path("/volume2.off").c_str(), app->Path("/volume2").c_str()), 0);
    app->Box().Write("/proc/mounts", mounts);
    app->Box().Write(app->PatchDirAbs() + "/vendor", std::string(0x1001, 'v'));
    UpdaterRun putBack = run({});
    EXPECT_EQ(putBack.status, 19) << putBack.syslog;
    EXPECT_EQ(OneVersion(kOldBuild), "");
    EXPECT_EQ(app->Box().List("/volume2"), std::vector<std::string>{});
    EXPECT_TRUE(PatchWhole(kPatchBuild));
    EXPECT_EQ(Leftovers(), "");
}

// Every file, folder and link below the root (path, kind and content), but for what a power
// cut loses anyway or the test's own: /tmp, the simulated devices, the records of the cut
// and of the run, and the update log that carries the message.
std::map<std::string, std::string> DiskState(const std::string &root)
{
    const char *skip[] = {"/tmp", "/dev", "/simflash", "/simkernel", "/.powercut", "/.e2e.",
                          "/.fake", "/var/log/velmupdate.log"};
    std::map<std::string, std::string> state;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        std::string rel = it->path().string().substr(root.size());
        bool skipped = false;
        for (const char *s : skip)
            skipped = skipped || rel.rfind(s, 0) == 0;
        if (skipped) {
            if (it->is_directory(ec) && !it->is_symlink(ec))
                it.disable_recursion_pending();
            continue;
        }
        if (it->is_symlink(ec))
            state[rel] = "link " + std::filesystem::read_symlink(it->path(), ec).string();
        else if (it->is_directory(ec))
            state[rel] = "folder";
        else
            state[rel] = "file " + ReadHostFile(it->path().string());
    }
    return state;
}

// A power cut right after the success message was written to the update log loses nothing the run
// wrote before it: the flash, the placed archives, the migration copy and the converted
// settings were all durable by then.
TEST_F(UpdaterCutOff, APowerCutAfterTheSuccessMessageLosesNothing)
{
    Build(false);
    const std::string log = Root() + "/var/log/velmupdate.log";
    size_t message = 0;
    {
        PowerCut power(Root() + "/.powercut", Keep());
        UpdaterRun run = Run(power.Env());
        ASSERT_EQ(run.status, 0) << run.syslog;
        ASSERT_NE(app->Box().Read("/var/log/velmupdate.log").find("Congratulation"), std::string::npos);
        for (size_t n = 1; n <= power.Steps(); ++n) {
            if (power.StepSaid(n) == "fsync " + log)
                message = n;
        }
    }
    ASSERT_GT(message, 0u);
    Build(false);
    PowerCut power(Root() + "/.powercut", Keep());
    ASSERT_EQ(Run(power.EnvStoppingAt(message + 1)).status, 137);
    ASSERT_NE(app->Box().Read("/var/log/velmupdate.log").find("Congratulation"), std::string::npos);
    const std::map<std::string, std::string> announced = DiskState(Root());
    power.Cut();
    const std::map<std::string, std::string> kept = DiskState(Root());
    std::string lost;
    for (const auto &[path, what] : announced) {
        auto found = kept.find(path);
        if (found == kept.end() || found->second != what)
            lost += " " + path;
    }
    for (const auto &[path, what] : kept) {
        if (!announced.count(path))
            lost += " " + path + "(back)";
    }
    EXPECT_EQ(lost, "");
    EXPECT_EQ(NextStart(), "");
    EXPECT_EQ(OneVersion(kPatchBuild), "");
}

// An update of 3810 done but not yet started, then one of 3900 killed while it staged its
// archive: the start installs the 3810 archive that was still waiting, so the 3900 flash is
// put back (to the 3810 one) by the next run, even one whose plan then refuses.
TEST_F(UpdaterCutOff, AnEarlierUpdateInstalledByTheStartGetsItsFlashBack)
{
    Build(false);
    ASSERT_EQ(Run().status, 0);
    Upload(Patch(kNewerBuild));
    FakeBefore("/usr/bin/xz", FindUpdater() + "kill -KILL $u; exit 1");
    EXPECT_EQ(Run().status, 137);
    Unfake("/usr/bin/xz");
    EXPECT_EQ(FlashBuild(), kNewerBuild);
    EXPECT_EQ(NextStart(), "");
    EXPECT_EQ(InstalledBuild(), kPatchBuild);
    ExpectSettledByARefusedRun(kPatchBuild);
}

// A refusing record (the backup of a cut-off run gone, a patch of other images): the
// bootloader script, which writes the boot loader, never runs before it is settled.
TEST_F(UpdaterCutOff, TheBootloaderScriptWaitsForTheRecord)
{
    Build(false);
    SimFlashClearJournal(Root());
    ASSERT_EQ(Run().status, 0);
    size_t line = 0;
    std::vector<std::string> journal = SimFlashJournal(Root());
    for (size_t i = 0; i < journal.size() && !line; ++i) {
        if (journal[i].rfind("/dev/mtd2\tWRITE\t", 0) == 0)
            line = i + 1;  // the ramdisk erased, not written: the chip holds no image of it
    }
    ASSERT_GT(line, 0u);
    Build(false);
    SimFlashAddFault(Root(), "kill " + std::to_string(line));
    ASSERT_EQ(Run().status, 137);
    unlink(app->Path("/simflash/faults").c_str());
    std::string cut = ReadSimChip(Root());
    std::filesystem::remove_all(app->Path(app->PatchDirAbs() + "/v@sgoi"));
    app->Box().Write(app->PatchDirAbs() + "/rd.bin", SimFlashPattern("another rd.bin", 0x1000));
    app->Box().Write(app->PatchDirAbs() + "/uboot_do_upd.sh", "touch \"$VELM_ROOT/uboot.ran\"\n");
    UpdaterRun run = Run();
    EXPECT_EQ(run.status, 15) << run.syslog;
    EXPECT_FALSE(Has("/uboot.ran"));
    EXPECT_NE(Message().find("An earlier update to version 4.1.2.3810 was cut off"),
              std::string::npos) << Message();
    EXPECT_TRUE(ReadSimChip(Root()) == cut);
    EXPECT_TRUE(Has("/.velm/flash_update"));
}

}  // namespace
}  // namespace velmtest
