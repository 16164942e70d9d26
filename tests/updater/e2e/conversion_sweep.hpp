// The cut-off sweep of a conversion: a conversion run stopped before a sample of its changes
// (every one with VELM_CUT_SWEEP=full), killed and with the power lost through the power-cut
// library, then run again, must leave its files as one whole run does.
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

/* "" when every cut ends as the whole run, else each cut that did not and how. */
inline std::string ConversionCutSweep(const ConversionRoad &road, const char *what)
{
    std::string root = road.fresh();
    size_t steps = 0;
    {
        PowerCut power(root + "/.powercut", {root + "/.fake/"});
        road.run(power.Env());
        steps = power.Steps();
    }
    const FileBytes whole = road.files();
    const char *sweep = getenv("VELM_CUT_SWEEP");
    const size_t sample = sweep && std::string(sweep) == "full" ? steps : 10;
    size_t ends = 0, tried = 0;
    std::string broken;
    for (size_t k = 0; k < sample && steps > 0; k++) {
        const size_t n = 1 + (k * steps + steps / (2 * sample)) / sample;
        for (bool powerLoss : {false, true}) {
            root = road.fresh();
            // The fakes' call logs stand for what the programs did outside the disk.
            PowerCut power(root + "/.powercut", {root + "/.fake/"});
            road.run(power.EnvStoppingAt(n));
            if (!power.Stopped())
                continue;
            const std::string said = power.StepSaid(n);
            if (powerLoss)
                power.Cut();
            power.Forget();
            const UpdaterRun again = road.run({});
            tried++;
            const std::string diff = FileDifferences(whole, road.files());
            if (diff.empty())
                ends++;
            else
                broken += "\n" + std::string(powerLoss ? "power cut" : "kill") + " before step " +
                          std::to_string(n) + " (" + said + "):" + diff.substr(0, 3000) +
                          "\n  the run again logged:\n" + again.syslog.substr(0, 6000);
        }
    }
    fprintf(stderr, "%s cut sweep: %zu of %zu cuts end converted once (%zu steps)\n", what, ends,
            tried, steps);
    if (tried == 0)
        return "no cut stopped the run";
    return broken;
}

}  // namespace velmtest

#endif
