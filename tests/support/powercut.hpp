// A power cut for the programs a test runs: the library of powercut/powercut.c, loaded into a
// program (and every program it runs) with the variables Env() gives, notes what each change
// replaces; Cut() then puts back, newest first, every change not yet made durable (a file's
// bytes not synced since, a name whose folder was not synced since), as a power cut at that
// moment would leave the disk. Every change is a step of the run, counted over all its
// processes (Steps()); EnvStoppingAt(n) stops the whole run before its nth step acts.
#ifndef VELM_TEST_POWERCUT_HPP
#define VELM_TEST_POWERCUT_HPP

#include <stddef.h>

#include <string>
#include <vector>

namespace velmtest {

class PowerCut {
public:
    // dir: a folder for the record, made here and removed again (a program run in a sandbox
    // must be able to write it); keep: host paths (prefixes) whose writes are durable at
    // once, such as the simulated flash.
    PowerCut(std::string dir, std::vector<std::string> keep);
    ~PowerCut();
    PowerCut(const PowerCut &) = delete;
    PowerCut &operator=(const PowerCut &) = delete;

    // NAME=value words for the environment of the program run.
    std::vector<std::string> Env() const;
    // The same, with the run stopped before step n (from 1) acts.
    std::vector<std::string> EnvStoppingAt(size_t n) const;
    // The steps counted since the record began, and whether the run was stopped.
    size_t Steps() const;
    bool Stopped() const;
    // What step n was ("write /path", "rename /path" ...), and the first step of a kind at
    // a path (0 when none).
    std::string StepSaid(size_t n) const;
    std::vector<std::string> StepsSaid() const;  // of every step, in order
    size_t FirstStep(const std::string &what, const std::string &path) const;
    // Undoes every change not durable and starts a new record; the number of changes undone.
    size_t Cut();
    // Starts a new record: everything so far stays.
    void Forget();

private:
    std::string dir_;
    std::vector<std::string> keep_;
};

// The library's path in this build.
std::string PowerCutLibrary();

// The tab-separated fields of one line of the library's record.
std::vector<std::string> PowerCutFields(const std::string &line);

}  // namespace velmtest

#endif
