// Pieces shared by the functions that start child processes.
#ifndef VLIB_CORE_PROC_CHILD_HPP
#define VLIB_CORE_PROC_CHILD_HPP

#include <signal.h>
#include <sys/types.h>

#include <string>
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

/* waitpid repeated while interrupted. */
pid_t WaitRetry(pid_t pid, int *pStatus, int options);

/* Runs the appliance's process listing with one option and returns its output lines;
 * false when it cannot be started. */
bool PsListing(const char *szOption, std::vector<std::string> &lines);

}  // namespace vlib

#endif
