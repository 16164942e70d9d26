/*
 * Tries a power cut at many points of one program run and checks that the files always end up
 * wholly old or wholly new. CutPoints picks the record lines to cut before, CutBefore trims the
 * record to such a line, and SweepPowerCuts drives both. The record file in recordDir is what they
 * share, so the order Forget, run, CutPoints, CutBefore, Cut, recover must hold. RunWithEnv stands
 * apart and runs a program with extra environment variables.
 */
#include "cut_sweep.hpp"

#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <sstream>

extern char **environ;

namespace velmtest {

namespace {

std::vector<std::string> Lines(const std::string &path)
{
    std::vector<std::string> lines;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

bool IsChange(const std::string &line)
{
    return !line.empty() && std::string("DCRMX").find(line[0]) != std::string::npos && line.size() > 1 &&
           line[1] == '\t';
}

/* The paths a change line names (see powercut.c for the fields). */
std::vector<std::string> PathsOf(const std::string &line)
{
    // Callers pass only lines that IsChange accepted, so the default case is M or X, which name
    // two paths. A line with too few fields yields no path instead of a read past the end.
    std::vector<std::string> f = PowerCutFields(line);
    switch (line[0]) {
    case 'D':
        return f.size() > 2 ? std::vector<std::string>{f[2]} : std::vector<std::string>{};
    case 'C':
    case 'R':
        return f.size() > 3 ? std::vector<std::string>{f[3]} : std::vector<std::string>{};
    default:
        return f.size() > 5 ? std::vector<std::string>{f[4], f[5]} : std::vector<std::string>{};
    }
}

}  // namespace

std::vector<size_t> CutPoints(const std::string &recordDir, const std::vector<std::string> &prefixes, bool syncs)
{
    const std::vector<std::string> lines = Lines(recordDir + "/record");
    std::vector<size_t> points;
    // The files (dev:ino) of the watched paths: their syncs are points too, as the writes a
    // sync makes durable have no line of their own after the file's first note.
    std::set<std::string> watchedFiles;
    for (size_t k = 0; k < lines.size(); ++k) {
        // A watched D line, an S line for the same file and an unwatched D line give points 0, 1
        // and 3 with syncs, but 0 and 3 without. A sync ahead of the file's first watched D line
        // is passed over.
        if (lines[k].rfind("S\t", 0) == 0) {
            if (syncs && watchedFiles.count(lines[k].substr(2)))
                points.push_back(k);
            continue;
        }
        if (!IsChange(lines[k]))
            continue;
        bool ours = false;
        for (const std::string &path : PathsOf(lines[k]))
            for (const std::string &prefix : prefixes)
                ours = ours || path.compare(0, prefix.size(), prefix) == 0;
        if (ours && lines[k][0] == 'D')
            watchedFiles.insert(PowerCutFields(lines[k])[1]);
        if (ours)
            points.push_back(k);
    }
    points.push_back(lines.size());
    return points;
}

void CutBefore(const std::string &recordDir, size_t k)
{
    // Read in full first, since opening the same file with trunc empties it. For D, S, R, S and k
    // = 1, the lines D and R remain.
    const std::vector<std::string> lines = Lines(recordDir + "/record");
    std::ofstream out(recordDir + "/record", std::ios::trunc);
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i < k || IsChange(lines[i]))
            out << lines[i] << "\n";
    }
}

CutSweepResult SweepPowerCuts(PowerCut &power, const std::string &recordDir, const std::vector<std::string> &watched,
                              const CutRoad &road)
{
    CutSweepResult r;
    road.reset();
    r.oldFiles = road.files();
    power.Forget();
    if (road.run() != 0) {
        r.broken = "the road failed without a cut";
        return r;
    }
    r.points = CutPoints(recordDir, watched, road.syncPoints).size();
    power.Cut();
    road.recover();
    r.newFiles = road.files();
    std::vector<size_t> ranks;
    for (size_t i = 0; i < r.points; ++i)
        ranks.push_back(i);
    if (road.sample)
        ranks = SweepSample(ranks, road.sample);
    for (size_t i : ranks) {
        // Each point needs a fresh run, because the cut and the recovery before it have changed
        // both the record and the files.
        road.reset();
        power.Forget();
        road.run();
        const std::vector<size_t> points = CutPoints(recordDir, watched, road.syncPoints);
        // Rank i stands for the same change only while the runs have equally many points;
        // otherwise no cut is made and the run is reported as broken.
        if (points.size() != r.points) {
            r.broken += "\nrun " + std::to_string(i) + " changed the files another way";
            continue;
        }
        CutBefore(recordDir, points[i]);
        power.Cut();
        road.recover();
        const std::string files = road.files();
        if (files == r.oldFiles)
            ++r.olds;
        else if (files == r.newFiles)
            ++r.news;
        else
            r.broken += "\ncut " + std::to_string(i) + " (record line " + std::to_string(points[i]) + "):\n" + files;
    }
    return r;
}

int RunWithEnv(const std::vector<std::string> &argv, const std::vector<std::string> &env)
{
    pid_t pid = fork();
    if (pid == 0) {
        // Each word splits at its first '=', so A=b=c sets A to b=c. The changes are made in the
        // child and leave this process's environment alone.
        for (const std::string &word : env) {
            size_t eq = word.find('=');
            setenv(word.substr(0, eq).c_str(), word.substr(eq + 1).c_str(), 1);
        }
        std::vector<char *> args;
        for (const std::string &a : argv)
            args.push_back(const_cast<char *>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        // Reached only when execv fails. _exit skips the exit handlers and stdio buffers copied
        // from the parent, which would otherwise run or be flushed twice.
        _exit(127);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

}  // namespace velmtest
