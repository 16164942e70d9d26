/*
 * Runs pieces of a test in forked children and turns their wait status into plain results.
 * LockHolder joins parent and child by two pipes: the child reports on one whether it got the
 * lock, then holds it until its time is up or the parent closes the other. The constructor
 * therefore returns only once the answer is known, and Release both wakes the child and reaps it.
 */
#include "files_fork.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "vlib/filelock.h"

namespace velmtest {

pid_t ForkRun(const std::function<int()> &fn)
{
    pid_t pid = fork();
    if (pid == 0) {
        VLIBCFileLockCloseAll();
        // _exit skips the atexit handlers and stdio buffers copied from the parent, which exit
        // would run and flush a second time.
        _exit(fn());
    }
    return pid;
}

int WaitChild(pid_t pid)
{
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

std::string WithinSeconds(int seconds, const std::function<bool()> &fn)
{
    pid_t pid = ForkRun([&] {
        alarm((unsigned)seconds);
        return fn() ? 0 : 1;
    });
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid)
        return "not run";
    if (WIFSIGNALED(status))
        return "still waiting";
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? "" : "failed";
}

LockHolder::LockHolder(unsigned int request, int releaseAfterMs)
{
    int ready[2], release[2];
    if (pipe(ready) != 0 || pipe(release) != 0)
        return;
    pid_ = ForkRun([&]() {
        close(ready[0]);
        close(release[1]);
        char ok = VLIBCFileLock(request, 0) == 0 ? 'y' : 'n';
        if (write(ready[1], &ok, 1) != 1)
            return 2;
        if (releaseAfterMs >= 0) {
            struct timespec ts = {releaseAfterMs / 1000, (releaseAfterMs % 1000) * 1000000L};
            nanosleep(&ts, nullptr);
        } else {
            char c;
            // The read ends once no write end is open, which is why the child closed its own copy
            // of release[1] first.
            while (read(release[0], &c, 1) > 0) {
            }
        }
        VLIBCFileUnlock(request);
        return 0;
    });
    // With the parent's copy closed, a child that dies before answering gives end of file below
    // instead of a hang.
    close(ready[1]);
    close(release[0]);
    release_ = release[1];
    char ok = 'n';
    held_ = read(ready[0], &ok, 1) == 1 && ok == 'y';
    close(ready[0]);
}

LockHolder::~LockHolder() { Release(); }

void LockHolder::Release()
{
    if (release_ >= 0) {
        close(release_);
        release_ = -1;
    }
    if (pid_ > 0) {
        WaitChild(pid_);
        pid_ = -1;
    }
}

bool LockAvailable(const std::string &hostPath, int mode)
{
    int fd = open(hostPath.c_str(), O_RDONLY);
    if (fd < 0)
        return false;
    bool ok = flock(fd, mode | LOCK_NB) == 0;
    close(fd);
    return ok;
}

}  // namespace velmtest
