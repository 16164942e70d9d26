// A program run for its output: bounded in time and in size, and done when the program is,
// whatever a background child of it still holds open.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "proc_child.hpp"
#include "vlib/error.h"
#include "vlib/log.h"
#include "vlib/proc_capture.hpp"
#include "vlib/proc_spawn.hpp"
#include "vlib/walk.hpp"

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

/* Reads what the pipe holds now, up to cap bytes in all (over set beyond). False at its
 * end: every writer has closed it. */
bool Drain(int fd, std::string &out, size_t cap, bool &over)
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

int Ended(pid_t pid, const std::string &prog, int err, const char *szWhy)
{
    vlib::EndChildAndItsOwn(pid);
    vlib::WaitRetry(pid, nullptr, 0);
    VLOG_ERR("[%s] %s, ended.", prog.c_str(), szWhy);
    errno = err;
    return -1;
}

}  // namespace

int vlib::RunCapture(const std::vector<std::string> &argv, std::string &output, int timeoutSec,
                     size_t maxOutput)
{
    output.clear();
    if (argv.empty())
        return -1;
    std::vector<char *> args;
    for (const std::string &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);

    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return -1;
    /* The program's status decides: a caller that lets the kernel reap its children would
     * leave none to read. */
    vlib::SigchldWaitable waitable;
    UniqueFd out(fds[0]);
    vlib::SpawnSetup setup;
    setup.out = fds[1];
    setup.newSession = true;
    pid_t pid = 0;
    int err = vlib::Spawn(&pid, args[0], args.data(), setup);
    close(fds[1]);
    if (err != 0) {
        /* A forked child that cannot exec the program ends with 127. */
        return vlib::SpawnNoChild(err) ? -1 : 127;
    }
    fcntl(out.Get(), F_SETFL, fcntl(out.Get(), F_GETFL) | O_NONBLOCK);
    long long deadline = NowMs() + (long long)std::max(timeoutSec, 0) * 1000;
    bool open = true, over = false;
    int nap = 1;
    for (;;) {
        int ready = 0;
        if (open) {
            struct pollfd p = {out.Get(), POLLIN, 0};
            ready = poll(&p, 1, NapMs(nap, deadline));
            if (ready > 0)
                open = Drain(out.Get(), output, maxOutput, over);
        } else {
            usleep((useconds_t)NapMs(nap, deadline) * 1000);
        }
        if (over)
            return Ended(pid, argv[0], EFBIG, "wrote more than it may");
        int status = 0;
        pid_t w = waitpid(pid, &status, WNOHANG);
        if (w < 0 && errno == ECHILD) {
            /* A handler of the caller's reaped it: how it ended is unknown, and output that
             * looks whole may be the part a failed program wrote. */
            if (open)
                Drain(out.Get(), output, maxOutput, over);
            VLOG_ERR("[%s] was reaped elsewhere, its status is unknown.", argv[0].c_str());
            VLIB_ERR(VLIB_ERR_CHILD);
            errno = ECHILD;
            return -1;
        }
        if (w == pid) {
            // Its output is all in the pipe by now; a child of its own may keep it open.
            if (open)
                Drain(out.Get(), output, maxOutput, over);
            if (over)
                return Ended(pid, argv[0], EFBIG, "wrote more than it may");
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        if (w < 0 && errno != EINTR)
            return Ended(pid, argv[0], errno, "cannot be waited for");
        if (NowMs() >= deadline)
            return Ended(pid, argv[0], ETIMEDOUT, "did not end within its time");
        nap = ready > 0 ? 1 : std::min(nap * 2, kLongestNapMs);
    }
}
