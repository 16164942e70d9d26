// A power cut tried at every point of a road that changes given files: the road runs in a
// program of its own under the power-cut library (powercut.hpp), and its record is turned
// into the one a cut before a chosen change would have left, so that PowerCut::Cut() then
// leaves the disk as that cut would.
#ifndef VELM_TEST_CUT_SWEEP_HPP
#define VELM_TEST_CUT_SWEEP_HPP

#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>

#include <functional>
#include <string>
#include <vector>

#include "powercut.hpp"

namespace velmtest {

/* The cut points a sweep runs: every nth, spread over the whole run, sample of them in CI;
 * with VELM_CUT_SWEEP=full all of them, or the ith of n shares (VELM_CUT_SWEEP_SHARD=i/n, as
 * scripts/cutoff-sweep.sh runs them). */
template <typename Point>
std::vector<Point> SweepSample(const std::vector<Point> &all, size_t sample)
{
    const char *sweep = getenv("VELM_CUT_SWEEP");
    const char *shard = getenv("VELM_CUT_SWEEP_SHARD");
    std::vector<Point> chosen;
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

/* The points worth a cut in the record of recordDir: before each change of a path that
 * begins with one of the prefixes (host paths), and after the last line. Between two such
 * points only other files change, so a cut there leaves these files as at the next one;
 * only a write after the file's first note since its last sync has no line of its own: with
 * syncs, the point before each sync of such a file is one too (a road whose syncs come in a
 * number of their own from run to run, a background child's, cannot be swept so). */
std::vector<size_t> CutPoints(const std::string &recordDir, const std::vector<std::string> &prefixes,
                              bool syncs = false);

/* Rewrites the record as a cut before its line k would have left it: the lines before k as
 * they are, of the later ones only the changes (none of them made durable). */
void CutBefore(const std::string &recordDir, size_t k);

/* A road to sweep: how to put its files back as they were, run it under the power cut (its
 * exit status), finish after a cut (what the next start does) and show its files. */
struct CutRoad {
    std::function<void()> reset;
    std::function<int()> run;
    std::function<void()> recover;
    std::function<std::string()> files;
    bool syncPoints = false;  // CutPoints with syncs
    size_t sample = 0;        // cut at SweepSample(points, sample) only (0: at every point)
};

struct CutSweepResult {
    size_t points = 0, olds = 0, news = 0;
    std::string oldFiles, newFiles;
    /* The points that ended neither old nor new, with what the files held. */
    std::string broken;
};

/* Runs the road once whole (its files then new once recovered), then once per cut point of
 * that run (or of the road's sample of them), each run's own record cut before its own point
 * of the same rank, and sorts the files each cut leaves into old, new or broken. */
CutSweepResult SweepPowerCuts(PowerCut &power, const std::string &recordDir, const std::vector<std::string> &watched,
                              const CutRoad &road);

/* Runs a program with the environment of this process plus the NAME=value words (which
 * replace variables of the same name); its exit status, or -1 when it did not exit. */
int RunWithEnv(const std::vector<std::string> &argv, const std::vector<std::string> &env);

}  // namespace velmtest

#endif
