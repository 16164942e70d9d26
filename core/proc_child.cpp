#include "proc_child.hpp"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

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

/* The session of a process, from the kernel's own view (never under the system root); -1
 * when it is gone or has already ended (a zombie). */
static pid_t SessionOf(pid_t pid)
{
    char path[64];
    snprintf(path, sizeof(path), "/proc/%d/stat", (int)pid);
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    char buf[512];
    ssize_t n = read(fd, buf, sizeof(buf) - 1);
    close(fd);
    if (n <= 0)
        return -1;
    buf[n] = 0;
    // The name in parentheses may hold blanks and parentheses: the fields follow the last one.
    const char *p = strrchr(buf, ')');
    int ppid, pgrp, sid;
    char state;
    bool parsed = p && sscanf(p + 1, " %c %d %d %d", &state, &ppid, &pgrp, &sid) == 4;
    return parsed && state != 'Z' ? (pid_t)sid : -1;
}

/* SIGKILL to every process of the session but its leader; how many there were. */
static int KillSession(pid_t sid)
{
    DIR *dir = opendir("/proc");
    if (!dir)
        return 0;
    int killed = 0;
    while (struct dirent *e = readdir(dir)) {
        pid_t pid = (pid_t)atoi(e->d_name);
        if (pid > 0 && pid != sid && SessionOf(pid) == sid && kill(pid, SIGKILL) == 0)
            ++killed;
    }
    closedir(dir);
    return killed;
}

void EndChildAndItsOwn(pid_t leader)
{
    kill(-leader, SIGTERM);
    usleep(500);
    kill(-leader, SIGKILL);
    kill(leader, SIGKILL);
    // A process that forks as it is killed may leave a new one: a few passes find it.
    for (int pass = 0; pass < 4 && KillSession(leader) > 0; ++pass) {
    }
}

pid_t WaitRetry(pid_t pid, int *pStatus, int options)
{
    pid_t r;
    do {
        r = waitpid(pid, pStatus, options);
    } while (r < 0 && errno == EINTR);
    return r;
}

}  // namespace vlib
