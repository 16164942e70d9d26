// Updates cut off at any change they make in the whole run (each write, rename, removal,
// folder made and sync of the updater and of the programs it runs, and each flash request
// that changes the flash), killed or with the power lost, then the next start of the system,
// the same patch run again and a newer patch: each ends with the flash, the installed system
// and the migration copy of one version, the patch whole for the retry, nothing of the
// update's own left behind and the exit statuses the README gives.
//
// CI runs a sample of the cut points; VELM_CUT_SWEEP=full runs them all, and
// VELM_CUT_SWEEP_SHARD=i/n only the ith of n shares of them (scripts/cutoff-sweep.sh).
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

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

// Every nth of the points, spread over the whole run, when the sweep is not asked for whole.
std::vector<CutPoint> Chosen(const std::vector<CutPoint> &all, size_t sample)
{
    const char *sweep = getenv("VELM_CUT_SWEEP");
    const char *shard = getenv("VELM_CUT_SWEEP_SHARD");
    std::vector<CutPoint> chosen;
    if (sweep && std::string(sweep) == "full") {
        unsigned index = 0, count = 1;
        if (shard && sscanf(shard, "%u/%u", &index, &count) != 2)
            index = 0, count = 1;
        for (size_t i = 0; i < all.size(); ++i) {
            if (count == 0 || i % count == index)
                chosen.push_back(all[i]);
        }
        return chosen;
    }
    for (size_t k = 0; k < sample && !all.empty(); ++k)
        chosen.push_back(all[(k * all.size() + all.size() / (2 * sample)) / sample]);
    return chosen;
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

    void Sweep(bool powerLoss, size_t sample)
    {
        for (bool moved : {false, true}) {
            const char *variant = moved ? "the archive moved" : "-x";
            std::vector<CutPoint> all = Points(moved);
            std::vector<CutPoint> points = Chosen(all, sample);
            ASSERT_FALSE(points.empty());
            size_t whole = 0;
            std::string broken;
            for (const CutPoint &p : points) {
                std::string fault = CutAt(moved, p, powerLoss);
                if (fault.empty())
                    ++whole;
                else
                    broken += "\n  " + Describe(p) + ": " + fault.substr(0, 2000);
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

}  // namespace
}  // namespace velmtest
