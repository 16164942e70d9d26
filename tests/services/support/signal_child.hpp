// A child process that stands in for a daemon told things by signals: it waits until a
// signal ends it (or ten seconds pass), and tells which signal that was.
#ifndef VELM_TEST_SIGNAL_CHILD_HPP
#define VELM_TEST_SIGNAL_CHILD_HPP

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace velmtest {

class SignalChild {
public:
    SignalChild()
    {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        pid_ = fork();
        if (pid_ == 0) {
            close(fds[0]);
            for (int sig : {SIGHUP, SIGUSR1, SIGUSR2, SIGTERM})
                signal(sig, SIG_DFL);
            alarm(10);
            char ready = 1;
            (void)!write(fds[1], &ready, 1);
            for (;;)
                pause();
        }
        close(fds[1]);
        char ready = 0;
        if (pid_ > 0)
            (void)!read(fds[0], &ready, 1);
        close(fds[0]);
    }
    ~SignalChild() { Ended(); }
    SignalChild(const SignalChild &) = delete;
    SignalChild &operator=(const SignalChild &) = delete;

    pid_t Pid() const { return pid_; }
    /* The signal the child was first told after the code under test ran: SIGUSR1 is sent
     * now, and since signals of lower numbers are delivered first, a pending SIGHUP wins. */
    int FirstSignal() { return FirstSignalBefore(SIGUSR1); }
    /* The same with probe as the signal sent now: a signal of a lower number that was
     * sent before it wins. */
    int FirstSignalBefore(int probe)
    {
        if (pid_ > 0)
            kill(pid_, probe);
        return Ended();
    }

private:
    int Ended()
    {
        if (pid_ <= 0)
            return 0;
        int status = 0;
        pid_t got = waitpid(pid_, &status, 0);
        pid_ = 0;
        return got > 0 && WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    }
    pid_t pid_ = 0;
};

}  // namespace velmtest

#endif
