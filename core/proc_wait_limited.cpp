// A started program waited for within its time: at the limit it goes with its whole session,
// so that no tool hung on a lost peer holds its caller, nor anything it started outlives it.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>

#include "proc_child.hpp"
#include "vlib/log.h"
#include "vlib/proc_wait.hpp"

namespace {

constexpr int kLongestNapMs = 50;

long long NowMs()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (long long)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

int NapMs(int nap, long long deadline)
{
    return (int)std::max(0LL, std::min((long long)nap, deadline - NowMs()));
}

/* Reads what the pipe holds now into out, up to cap bytes in all (over set beyond).
 * False at its end: every writer has closed it. */
bool ReadNow(int fd, std::string &out, size_t cap, bool &over)
{
    char buf[4096];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof(buf));
        if (n > 0) {
            size_t room = cap - std::min(cap, out.size());
            out.append(buf, std::min((size_t)n, room));
            if ((size_t)n > room) {
                over = true;
                return true;
            }
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        return n < 0;  // EAGAIN: open and empty for now
    }
}

int EndIt(pid_t pid, const std::string &name, int err, const char *szWhy)
{
    vlib::EndChildAndItsOwn(pid);
    vlib::WaitRetry(pid, nullptr, 0);
    VLOG_ERR("[%s] %s, ended.", name.c_str(), szWhy);
    errno = err;
    return -1;
}

}  // namespace

int vlib::WaitLimited(pid_t pid, const std::string &name, int outFd, std::string *pOut,
                      int timeoutSec, size_t maxOutput)
{
    std::string discarded;
    std::string &out = pOut ? *pOut : discarded;
    bool open = outFd >= 0, over = false;
    if (open)
        fcntl(outFd, F_SETFL, fcntl(outFd, F_GETFL) | O_NONBLOCK);
    const long long deadline = NowMs() + (long long)std::max(timeoutSec, 0) * 1000;
    int nap = 1;
    for (;;) {
        int ready = 0;
        if (open) {
            struct pollfd p = {outFd, POLLIN, 0};
            ready = poll(&p, 1, NapMs(nap, deadline));
            if (ready > 0)
                open = ReadNow(outFd, out, maxOutput, over);
        } else {
            usleep((useconds_t)NapMs(nap, deadline) * 1000);
        }
        int status = 0;
        pid_t w = over ? 0 : waitpid(pid, &status, WNOHANG);
        if (w == pid && open)  // what it wrote is all in the pipe by now
            ReadNow(outFd, out, maxOutput, over);
        if (over)
            return EndIt(pid, name, EFBIG, "wrote more than it may");
        if (w == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (w < 0 && errno == ECHILD) {
            /* A handler of the caller's reaped it: how it ended is unknown, and output that
             * looks whole may be the part a failed program wrote. */
            if (open)
                ReadNow(outFd, out, maxOutput, over);
            VLOG_ERR("[%s] was reaped elsewhere, its status is unknown.", name.c_str());
            errno = ECHILD;
            return -1;
        }
        if (w < 0 && errno != EINTR)
            return EndIt(pid, name, errno, "cannot be waited for");
        if (NowMs() >= deadline)
            return EndIt(pid, name, ETIMEDOUT, "did not end within its time");
        nap = ready > 0 ? 1 : std::min(nap * 2, kLongestNapMs);
    }
}
