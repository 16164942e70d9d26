// Pieces shared by the functions that start child processes.
#ifndef VLIB_CORE_PROC_CHILD_HPP
#define VLIB_CORE_PROC_CHILD_HPP

#include <signal.h>
#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

namespace vlib {

/* Paths a child needs, formed before the fork. */
struct ChildPaths {
    ChildPaths();
    std::string devNull;
};

/* In the child: standard streams on the null device (kept when it cannot be opened). */
void ChildStreamsToNull(const ChildPaths &paths);

/* While alive, SIGCHLD neither reaps children on its own (SA_NOCLDWAIT) nor is ignored,
 * so that a wait sees the child's status; the caller's action comes back afterwards. */
class SigchldWaitable {
public:
    SigchldWaitable();
    ~SigchldWaitable();
    SigchldWaitable(const SigchldWaitable &) = delete;
    SigchldWaitable &operator=(const SigchldWaitable &) = delete;
    const struct sigaction &Saved() const { return saved_; }

private:
    struct sigaction saved_;
    bool ok_ = false;
};

/* Ends a child that leads a session of its own, and everything it started that is still
 * there: SIGTERM to its group, 500 microseconds later SIGKILL, then SIGKILL to every process
 * still in the session (one that moved to a group of its own, as a shell's job does).
 * Called before the child is reaped, so that its number still names the group and the
 * session; the child itself is left for the caller to reap. */
void EndChildAndItsOwn(pid_t leader);

/* The run of VLIBCProcTimedExecWithEnv (its arguments checked): szExe, which may differ
 * from argv[0] (a checked file run through its descriptor), in a session of its own with
 * the caller's descriptors keep (caller's, child's) passed on. The same results. */
int TimedExec(unsigned long ulSecTimeout, const char *szExe, char *const *argv,
              const std::vector<std::pair<int, int>> &keep);

/* waitpid repeated while interrupted. */
pid_t WaitRetry(pid_t pid, int *pStatus, int options);

}  // namespace vlib

#endif
