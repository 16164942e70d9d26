#include "plugin_internal.hpp"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "proc_child.hpp"
#include "vlib/log.h"
#include "vlib/plugin.h"
#include "vlib/proc_spawn.hpp"

namespace vlib {

/* The superuser's, and closed to writes of group and others. */
static bool RootClosed(const struct stat &st)
{
    return st.st_uid == 0 && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

/* A plugin runs as root: it must be a regular file itself (a link is not followed to
 * whatever program it names) in a real folder, both only the superuser may change. */
bool PluginTrusted(const std::string &path)
{
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) {
        VLIB_ERR(VLIB_ERR_NO_FILE);
        return false;
    }
    size_t slash = path.rfind('/');
    std::string dir = slash == std::string::npos ? "." : path.substr(0, slash ? slash : 1);
    struct stat dirSt;
    bool dirOk = lstat(dir.c_str(), &dirSt) == 0 && S_ISDIR(dirSt.st_mode) && RootClosed(dirSt);
    if (!S_ISREG(st.st_mode) || !RootClosed(st) || !(st.st_mode & S_IXUSR) || !dirOk) {
        VLOG(LOG_WARNING, "Plugin %s skipped: not an executable only the superuser may write",
             path.c_str());
        VLIB_ERR(VLIB_ERR_ACCESS);
        return false;
    }
    return true;
}

static long long NowMs()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (long long)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

/* Reads the first line (at most 1023 bytes) until the deadline; true when it ended. */
static bool ReadFirstLine(int fd, long long deadline, std::string &line)
{
    std::string out;
    for (;;) {
        size_t nl = out.find('\n');
        if (nl != std::string::npos || out.size() >= 1023) {
            line = out.substr(0, nl != std::string::npos ? nl + 1 : 1023);
            return true;
        }
        long long left = deadline - NowMs();
        if (left <= 0)
            return false;
        struct pollfd pfd = {fd, POLLIN, 0};
        int r = poll(&pfd, 1, (int)left);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        char buf[1024];
        ssize_t n = read(fd, buf, sizeof(buf));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            line = out;
            return true;
        }
        out.append(buf, (size_t)n);
    }
}

/* True when the child ended (and was reaped) before the deadline. */
static bool ExitsBy(pid_t pid, long long deadline)
{
    for (;;) {
        pid_t r = waitpid(pid, nullptr, WNOHANG);
        if (r == pid || (r < 0 && errno != EINTR))
            return true;
        if (NowMs() >= deadline)
            return false;
        usleep(10 * 1000);
    }
}

bool PluginVersionQuery(const std::string &path, std::string &line)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        VLIB_ERR(VLIB_ERR_OPEN);
        return false;
    }
    SpawnSetup setup;
    setup.out = fds[1];
    char *argv[] = {const_cast<char *>(path.c_str()), const_cast<char *>("--sdk-mod-ver"), nullptr};
    pid_t pid = 0;
    int err = Spawn(&pid, path.c_str(), argv, setup);
    close(fds[1]);
    if (err != 0) {
        close(fds[0]);
        if (SpawnNoChild(err)) {
            VLIB_ERR(VLIB_ERR_OPEN);
            return false;
        }
        /* A program that cannot be run gives no answer, as its forked child did. */
        line.clear();
        return true;
    }
    long long deadline = NowMs() + VLIB_PLUGIN_TIMEOUT * 1000;
    bool answered = ReadFirstLine(fds[0], deadline, line);
    close(fds[0]);
    if (!answered)
        line.clear();
    /* A program that answers and then lingers is held to the same limit. */
    if (!answered || !ExitsBy(pid, deadline)) {
        kill(pid, SIGTERM);
        usleep(500);
        kill(pid, SIGKILL);
        WaitRetry(pid, nullptr, 0);
    }
    return true;
}

}  // namespace vlib
