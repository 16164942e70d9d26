// Helpers for tests that need a second real process: a child that holds named file
// locks until told to let go, and probes of a lock file's flock from outside.
#ifndef VELM_TEST_FILES_FORK_HPP
#define VELM_TEST_FILES_FORK_HPP

#include <sys/types.h>

#include <functional>
#include <string>

namespace velmtest {

/* Runs fn in a forked child and returns its pid; the child exits with fn's result. */
pid_t ForkRun(const std::function<int()> &fn);
/* Waits for the child; its exit status, or -1 when it did not exit normally. */
int WaitChild(pid_t pid);
/* Runs fn in a forked child given seconds at most: "" when fn returned true, else what
 * happened ("still waiting" when the time ran out, "failed"). */
std::string WithinSeconds(int seconds, const std::function<bool()> &fn);

/* A child process that asks for request (timeout 0) and then holds what it got until
 * Release, or until releaseAfterMs has passed when that is not negative. */
class LockHolder {
public:
    LockHolder(unsigned int request, int releaseAfterMs = -1);
    ~LockHolder();
    bool Held() const { return held_; }
    void Release();

private:
    pid_t pid_ = -1;
    int release_ = -1;
    bool held_ = false;
};

/* Would a fresh open file description get the lock file's flock in mode (LOCK_SH or
 * LOCK_EX) right now? The probe lets go at once. */
bool LockAvailable(const std::string &hostPath, int mode);

}  // namespace velmtest

#endif
