#include "proc_child.hpp"

#include <errno.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "vlib/proc_spawn.hpp"
#include "vlib/root.h"

namespace vlib {

ChildPaths::ChildPaths() : devNull(rooted("/dev/null")) {}

void ChildStreamsToNull(const ChildPaths &paths)
{
    int fd = open(paths.devNull.c_str(), O_RDWR);
    if (fd < 0)
        return;
    dup2(fd, 0);
    dup2(fd, 1);
    dup2(fd, 2);
    if (fd > 2)
        close(fd);
}

SigchldWaitable::SigchldWaitable()
{
    if (sigaction(SIGCHLD, nullptr, &saved_) != 0)
        return;
    struct sigaction sa = saved_;
    sa.sa_flags &= ~SA_NOCLDWAIT;
    if (!(sa.sa_flags & SA_SIGINFO) && sa.sa_handler == SIG_IGN)
        sa.sa_handler = SIG_DFL;
    ok_ = sigaction(SIGCHLD, &sa, nullptr) == 0;
}

SigchldWaitable::~SigchldWaitable()
{
    if (ok_)
        sigaction(SIGCHLD, &saved_, nullptr);
}

pid_t WaitRetry(pid_t pid, int *pStatus, int options)
{
    pid_t r;
    do {
        r = waitpid(pid, pStatus, options);
    } while (r < 0 && errno == EINTR);
    return r;
}

bool PsListing(const char *szOption, std::vector<std::string> &lines)
{
    std::string ps = rooted("/bin/ps");
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return false;
    SpawnSetup setup;
    setup.out = fds[1];
    char *argv[] = {ps.data(), const_cast<char *>(szOption), nullptr};
    pid_t pid = 0;
    int err = Spawn(&pid, ps.c_str(), argv, setup);
    close(fds[1]);
    if (err != 0) {
        close(fds[0]);
        /* A listing that cannot run lists nothing, as its forked child did. */
        return !SpawnNoChild(err);
    }
    std::string out;
    char buf[4096];
    for (;;) {
        ssize_t n = read(fds[0], buf, sizeof(buf));
        if (n > 0)
            out.append(buf, (size_t)n);
        else if (n == 0 || errno != EINTR)
            break;
    }
    close(fds[0]);
    WaitRetry(pid, nullptr, 0);
    size_t start = 0;
    while (start < out.size()) {
        size_t end = out.find('\n', start);
        if (end == std::string::npos)
            end = out.size();
        lines.emplace_back(out, start, end - start);
        start = end + 1;
    }
    return true;
}

}  // namespace vlib
