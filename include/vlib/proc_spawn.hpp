// Internal C++ helper of the libraries: a program started with posix_spawn, whose cost
// does not grow with the caller's memory as a fork of the caller does.
#ifndef VLIB_PROC_SPAWN_HPP
#define VLIB_PROC_SPAWN_HPP

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

namespace vlib {

/* What a standard stream of the child is: one of these or a descriptor of the caller. */
constexpr int kSpawnNull = -1;     // the rooted null device (kept as inherited when it cannot be opened)
constexpr int kSpawnInherit = -2;  // the caller's own stream
constexpr int kSpawnAsOut = -3;    // standard error only: where standard output goes

/* How the child is set up before its program runs. The signal mask and the dispositions
 * are what a forked child that runs exec would have: the caller's mask, caught signals
 * back to their default, ignored ones still ignored. */
struct SpawnSetup {
    int in = kSpawnNull, out = kSpawnNull, err = kSpawnNull;
    std::vector<std::pair<int, int>> keep;  // (caller's descriptor, number in the child), open across exec
    bool closeLocks = false;                // no descriptor of the named file locks
    bool newSession = false;                // setsid
    std::string dir;                        // working directory; empty: the caller's
    char *const *envp = nullptr;            // nullptr: the caller's environment
};

/* Starts szPath with argv. 0 with *pPid set; otherwise the error number, which
 * SpawnNoChild tells apart. */
int Spawn(pid_t *pPid, const char *szPath, char *const argv[], const SpawnSetup &setup);

/* True when the error of Spawn means that no child could be made (as a failed fork);
 * false when the program itself could not be run, where a forked child would have
 * ended with its exec-failure status. */
bool SpawnNoChild(int err);

}  // namespace vlib

#endif
