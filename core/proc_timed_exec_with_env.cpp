// Runs a program in the caller's environment and ends it when its time is up.
// A SIGCHLD handler writes one byte into a non-blocking self-pipe, so a child that
// ends before select starts still wakes the wait.
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <sys/select.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "kvfile_internal.hpp"
#include "proc_child.hpp"
#include "vlib/log.h"
#include "vlib/proc.h"
#include "vlib/proc_spawn.hpp"
#include "vlib/root.h"

static int gSelfPipe[2] = {-1, -1};

static void SigchldToPipe(int)
{
    int saved = errno;
    char byte = 0;
    if (write(gSelfPipe[1], &byte, 1) < 0) {
        /* A full pipe already holds a wake-up. */
    }
    errno = saved;
}

static void DrainPipe()
{
    char buf[4096];
    while (read(gSelfPipe[0], buf, sizeof(buf)) > 0) {
    }
}

static double Now()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec + (double)ts.tv_nsec / 1e9;
}

/* Waits for the child until the deadline. Returns 1 with its status when it ended,
 * 0 when the time passed, -1 when it cannot be waited for (errno set). */
static int WaitUntil(pid_t pid, double deadline, int *pStatus)
{
    for (;;) {
        pid_t r = waitpid(pid, pStatus, WNOHANG);
        if (r == pid)
            return 1;
        if (r < 0 && errno != EINTR)
            return -1;
        double left = deadline - Now();
        if (left <= 0)
            return 0;
        struct timeval tv;
        tv.tv_sec = (time_t)left;
        tv.tv_usec = (suseconds_t)((left - (double)tv.tv_sec) * 1e6);
        fd_set set;
        FD_ZERO(&set);
        FD_SET(gSelfPipe[0], &set);
        if (select(gSelfPipe[0] + 1, &set, nullptr, nullptr, &tv) > 0)
            DrainPipe();
    }
}

static int RunTimed(unsigned long ulSecTimeout, const char *szExe, char *const *argv,
                    const std::vector<std::pair<int, int>> &keep)
{
    vlib::SpawnSetup setup;
    setup.closeLocks = true;
    setup.newSession = true;
    setup.dir = vlib::rooted("/");
    setup.keep = keep;
    pid_t pid = 0;
    int err = vlib::Spawn(&pid, szExe, argv, setup);
    if (err != 0) {
        /* A forked child that cannot exec the program ends with 255. */
        return vlib::SpawnNoChild(err) ? -1 : 255;
    }
    int status = 0;
    int waited = WaitUntil(pid, Now() + (double)ulSecTimeout, &status);
    if (waited == 0) {
        // Whatever the program started goes with it: it leads a session of its own.
        vlib::EndChildAndItsOwn(pid);
        vlib::WaitRetry(pid, nullptr, 0);
        VLIB_ERR(VLIB_ERR_TIMEOUT);
        return 0;
    }
    if (waited < 0)
        return errno == ECHILD ? 0 : -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int VLIBCProcTimedExecWithEnv(unsigned long ulSecTimeout, const char *szfProg, ...)
{
    VLIB_CHECK_ARG(0 < ulSecTimeout, -1);
    VLIB_CHECK_ARG(((void *)0) != szfProg, -1);
    VLIB_CHECK_ARG(0 != *szfProg, -1);

    char *argv[VLIB_TIMED_EXEC_MAX_ARGS + 2] = {};
    argv[0] = const_cast<char *>(szfProg);
    va_list ap;
    va_start(ap, szfProg);
    for (int i = 1; i <= VLIB_TIMED_EXEC_MAX_ARGS; i++) {
        char *arg = va_arg(ap, char *);
        if (!arg)
            break;
        argv[i] = arg;
    }
    va_end(ap);
    return vlib::NoThrow([&] { return vlib::TimedExec(ulSecTimeout, szfProg, argv, {}); });
}

int vlib::TimedExec(unsigned long ulSecTimeout, const char *szExe, char *const *argv,
                    const std::vector<std::pair<int, int>> &keep)
{
    /* Our handler replaces the caller's action (SA_NOCLDWAIT included) for the call. */
    int result = -1;
    struct sigaction saved;
    if (sigaction(SIGCHLD, nullptr, &saved) == 0 && pipe2(gSelfPipe, O_NONBLOCK | O_CLOEXEC) == 0) {
        struct sigaction sa = {};
        sa.sa_handler = SigchldToPipe;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = 0;
        if (sigaction(SIGCHLD, &sa, nullptr) == 0) {
            result = RunTimed(ulSecTimeout, szExe, argv, keep);
            sigaction(SIGCHLD, &saved, nullptr);
        }
        close(gSelfPipe[0]);
        close(gSelfPipe[1]);
        gSelfPipe[0] = gSelfPipe[1] = -1;
    }
    if (result == -1)
        VLIB_ERR(VLIB_ERR_CHILD);
    return result;
}
