// The cut-off sweep of a conversion: a conversion run stopped before a sample of its changes
// (every one with VELM_CUT_SWEEP=full), killed and with the power lost through the power-cut
// library, and with the power lost at the end of each row that must not run twice, then run
// again, must leave its files as one whole run does.
#ifndef VELM_TEST_CONVERSION_SWEEP_HPP
#define VELM_TEST_CONVERSION_SWEEP_HPP

#include <stdio.h>
#include <stdlib.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "main_e2e_run.hpp"
#include "powercut.hpp"
#include "updt/steprunner.h"

namespace velmtest {

using FileBytes = std::map<std::string, std::string>;  // path: bytes

/* Whether path is a temporary file "<file>.XXXXXX" (or a staged copy of one) of a file of
 * files: a rewrite killed before its rename leaves it beside the file. */
inline bool TemporaryOf(const FileBytes &files, std::string path)
{
    while (path.size() > 7 && path[path.size() - 7] == '.') {
        path.resize(path.size() - 7);
        if (files.count(path))
            return true;
    }
    return false;
}

/* The paths whose bytes differ; a temporary file left by a kill is no difference. */
inline std::string FileDifferences(const FileBytes &a, const FileBytes &b)
{
    std::string out;
    for (const auto &[path, bytes] : a)
        if (!b.count(path) || b.at(path) != bytes)
            out += "\n  " + path + ": " + bytes.substr(0, 300) + "\n  then: " +
                   (b.count(path) ? b.at(path).substr(0, 300) : "<absent>");
    for (const auto &[path, bytes] : b)
        if (!a.count(path) && !TemporaryOf(a, path))
            out += "\n  " + path + " (new): " + bytes.substr(0, 300);
    return out;
}

struct ConversionRoad {
    std::function<std::string()> fresh;  // a fresh appliance; its root
    std::function<UpdaterRun(const std::vector<std::string> &env)> run;
    std::function<FileBytes()> files;  // what the conversion converts, as it stands
};

/* The files a conversion changes again when it runs a second time without its record (run
 * on the root the whole run left): the rows that convert them must never run twice. */
inline std::vector<std::string> ConvertedAgain(const ConversionRoad &road, const std::string &root,
                                               const FileBytes &whole)
{
    unlink((root + CONFIG_UPDATE_RECORD).c_str());
    road.run({});
    const FileBytes again = road.files();
    std::vector<std::string> out;
    for (const auto &[path, bytes] : whole) {
        if (!again.count(path) || again.at(path) != bytes)
            out.push_back(path);
    }
    return out;
}

/* The steps just before the record notes a row done whose changes reach a file of files (the
 * sync after the row's step): a power cut there must find the row's start in the record, or
 * the next run converts those files twice. said: what each step of a whole run was. */
inline std::vector<size_t> RowEndPoints(const std::vector<std::string> &said, const std::string &root,
                                        const std::vector<std::string> &files)
{
    const std::string line = "write " + root + CONFIG_UPDATE_RECORD;
    std::vector<size_t> points;
    bool reached = false;
    for (size_t n = 1; n <= said.size(); ++n) {
        if (said[n - 1] == line) {
            if (reached && n > 1)
                points.push_back(n - 1);
            reached = false;
            continue;
        }
        size_t space = said[n - 1].find(' ');
        std::string path = space == std::string::npos ? "" : said[n - 1].substr(space + 1);
        for (const std::string &f : files)
            reached = reached || path.rfind(root + f, 0) == 0;
    }
    return points;
}

/* A cut before step n of a fresh run, then the run again: whether the run was stopped, and
 * "" when its files then end as whole, else how they differ. */
struct ConversionCut {
    bool stopped = false;
    std::string broken;
};

inline ConversionCut CutAndRunAgain(const ConversionRoad &road, const FileBytes &whole, size_t n,
                                    bool powerLoss)
{
    const std::string root = road.fresh();
    // The fakes' call logs stand for what the programs did outside the disk.
    PowerCut power(root + "/.powercut", {root + "/.fake/"});
    road.run(power.EnvStoppingAt(n));
    if (!power.Stopped())
        return {};
    const std::string said = power.StepSaid(n);
    if (powerLoss)
        power.Cut();
    power.Forget();
    const UpdaterRun again = road.run({});
    const std::string diff = FileDifferences(whole, road.files());
    if (diff.empty())
        return {true, ""};
    return {true, "\n" + std::string(powerLoss ? "power cut" : "kill") + " before step " +
                      std::to_string(n) + " (" + said + "):" + diff.substr(0, 3000) +
                      "\n  the run again logged:\n" + again.syslog.substr(0, 6000)};
}

/* "" when every cut ends as the whole run, else each cut that did not and how. Besides the
 * sample, the power is cut at the end of every row that must not run twice. */
inline std::string ConversionCutSweep(const ConversionRoad &road, const char *what)
{
    std::string root = road.fresh();
    size_t steps = 0;
    std::vector<std::string> said;
    {
        PowerCut power(root + "/.powercut", {root + "/.fake/"});
        road.run(power.Env());
        steps = power.Steps();
        said = power.StepsSaid();
    }
    const FileBytes whole = road.files();
    const std::vector<size_t> rowEnds = RowEndPoints(said, root, ConvertedAgain(road, root, whole));
    const char *sweep = getenv("VELM_CUT_SWEEP");
    const size_t sample = sweep && std::string(sweep) == "full" ? steps : 10;
    size_t ends = 0, tried = 0;
    std::string broken;
    auto tally = [&](const ConversionCut &cut) {
        tried += cut.stopped;
        ends += cut.stopped && cut.broken.empty();
        broken += cut.broken;
    };
    for (size_t k = 0; k < sample && steps > 0; k++) {
        const size_t n = 1 + (k * steps + steps / (2 * sample)) / sample;
        for (bool powerLoss : {false, true})
            tally(CutAndRunAgain(road, whole, n, powerLoss));
    }
    for (size_t n : rowEnds)
        tally(CutAndRunAgain(road, whole, n, true));
    fprintf(stderr, "%s cut sweep: %zu of %zu cuts end converted once (%zu steps, %zu row ends)\n",
            what, ends, tried, steps, rowEnds.size());
    if (tried == 0)
        return "no cut stopped the run";
    return broken;
}

}  // namespace velmtest

#endif
