// Child processes started by the exec functions: real programs under the sandbox
// root record what they were given.
#include <errno.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "planted.hpp"
#include "platform/clock.h"
#include "sandbox.hpp"
#include "vlib/error.h"
#include "vlib/filelock.h"
#include "vlib/proc.h"
#include "vlib/proc_capture.hpp"

using velmtest::Sandbox;

namespace {

// Gives a test its own sandbox with a script that writes what it was given into files under /out.
// A test runs the script through one of the exec functions and compares those files through Out.
// This works without extra waiting only for calls that return after the program has ended; a call
// told not to wait needs its child collected before the files are read.
class ProcExec : public ::testing::Test {
protected:
    // The script reads /proc/$$, which names its own shell even inside a command substitution.
    // Field 6 of the stat file is the session id: equal to the shell's pid it means the program
    // leads a session of its own. RECORDER_EXIT arrives through the environment, so it sets the
    // exit code only for calls that pass the caller's environment on.
    void SetUp() override
    {
        sb.Mkdir("/dev");
        // The link leads to the real device. The /proc fd links name the resolved file, so a
        // stream opened through the sandbox path still reads as plain /dev/null.
        std::filesystem::create_symlink("/dev/null", sb.Path("/dev/null"));
        // The script's redirections create files but no folders, so this has to exist before it
        // runs.
        sb.Mkdir("/out");
        // Records arguments, environment, working folder, standard streams and session.
        sb.Script("/bin/recorder",
                  "out=" + sb.Path("/out") + "\n"
                  "echo \"$#\" > $out/args; for a in \"$@\"; do echo \"$a\" >> $out/args; done\n"
                  "env | sort > $out/env\n"
                  "pwd > $out/cwd\n"
                  "f0=$(readlink /proc/$$/fd/0); f1=$(readlink /proc/$$/fd/1)\n"
                  "f2=$(readlink /proc/$$/fd/2); printf '%s\\n' $f0 $f1 $f2 > $out/fds\n"
                  "[ \"$(cut -d' ' -f6 /proc/$$/stat)\" = $$ ] && echo own > $out/session"
                  " || echo \"caller's\" > $out/session\n"
                  "exit ${RECORDER_EXIT:-0}\n");
    }
    std::string Out(const std::string &name) { return sb.Read("/out/" + name); }

    Sandbox sb;
};

// One line for each of the descriptors 0, 1 and 2, in the order the recorder prints them.
const char kNullStreams[] = "/dev/null\n/dev/null\n/dev/null\n";

}  // namespace

// The mark is set in the caller and must be absent from the child's list. PWD is in the expected
// text because the script's shell sets it for itself.
TEST_F(ProcExec, ExecRunsDetachedWithOnlyPathInTheEnvironment)
{
    setenv("VELM_TEST_MARK", "visible", 1);
    std::string path = getenv("PATH");
    // The space in the first argument shows that nothing splits the text again: the recorder
    // counts 2 arguments, not 3. The last one stands behind the NULL and must not arrive.
    ASSERT_EQ(VLIBCExec(sb.Path("/bin/recorder").c_str(), "a b", "c", nullptr, "never"), 0);
    EXPECT_EQ(Out("args"), "2\na b\nc\n") << "the first NULL ends the list";
    EXPECT_EQ(Out("env"), "PATH=" + path + "\nPWD=" + sb.Root() + "\n");
    EXPECT_EQ(Out("cwd"), sb.Root() + "\n");
    EXPECT_EQ(Out("fds"), kNullStreams);
    EXPECT_EQ(Out("session"), "own\n");
    unsetenv("VELM_TEST_MARK");
}

TEST_F(ProcExec, ExecReportsExitCodesSignalsAndMissingPrograms)
{
    sb.Script("/bin/exit3", "exit 3\n");
    sb.Script("/bin/killself", "kill -9 $$\n");
    // Cleared so that the check after the first call sees only what that call recorded.
    VLIBCErrSet(0);
    EXPECT_EQ(VLIBCExec(sb.Path("/bin/exit3").c_str(), nullptr, nullptr, nullptr, nullptr), 3);
    // A program that ran and ended with a code other than 0 is no failure of the exec function, so
    // the error record stays empty. Death by a signal leaves no exit code and gives -1 with an
    // error instead.
    EXPECT_EQ(VLIBCErrGet(), 0);
    EXPECT_EQ(VLIBCExec(sb.Path("/bin/killself").c_str(), nullptr, nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(VLIBCErrGet(), 0x2A00);
    // A program that cannot be started is reported differently by the functions: 255 here and from
    // the timed call, 127 from RunCapture, and -1 from VLIBCExecv when it waits.
    EXPECT_EQ(VLIBCExec(sb.Path("/bin/missing").c_str(), nullptr, nullptr, nullptr, nullptr), 255);
}

// With either setting the kernel discards the status of an ended child and a wait for it fails
// with ECHILD. To return 3 the functions have to work under another setting while they wait, and
// then put the caller's back.
TEST_F(ProcExec, CallersSigchldSettingNeitherHidesTheStatusNorIsLost)
{
    sb.Script("/bin/exit3", "exit 3\n");
    struct Case {
        const char *what;
        void (*handler)(int);
        int flags;
    } cases[] = {{"no-child-wait flag", SIG_DFL, SA_NOCLDWAIT}, {"ignored", SIG_IGN, 0}};
    for (const Case &c : cases) {
        struct sigaction sa = {}, old = {}, after = {};
        sa.sa_handler = c.handler;
        sa.sa_flags = c.flags;
        ASSERT_EQ(sigaction(SIGCHLD, &sa, &old), 0);
        std::string prog = sb.Path("/bin/exit3");
        EXPECT_EQ(VLIBCExec(prog.c_str(), nullptr, nullptr, nullptr, nullptr), 3) << c.what;
        char *argv[] = {prog.data(), nullptr};
        EXPECT_EQ(VLIBCExecv(prog.c_str(), argv, 1), 3) << c.what;
        EXPECT_EQ(VLIBCProcTimedExecWithEnv(5, prog.c_str(), nullptr), 3) << c.what;
        std::string out;
        EXPECT_EQ(vlib::RunCapture({prog}, out), 3) << c.what;
        // One call does two things: it reinstalls the test's earlier setting and hands out the one
        // in force after the four runs, which must still be that of the case.
        sigaction(SIGCHLD, &old, &after);
        // The mask limits the comparison to the flag the case is about, since other bits may be
        // reported too. In the ignored case both sides are 0.
        EXPECT_EQ(after.sa_flags & SA_NOCLDWAIT, c.flags & SA_NOCLDWAIT) << c.what;
        EXPECT_EQ(after.sa_handler, c.handler) << c.what;
    }
}

namespace {

// Written by a signal handler and read by the test's loop, which is what volatile sig_atomic_t is
// for.
volatile sig_atomic_t gReapedElsewhere = 0;

/* A caller's handler that reaps every child that ended. */
void ReapAll(int)
{
    // The last waitpid of the loop may set errno, and the handler can run between a failed call in
    // the interrupted code and its look at errno.
    const int saved = errno;
    // Signals of the same kind that arrive while one is pending merge into one, so a single run
    // may have several children to collect. WNOHANG makes the loop stop instead of waiting for
    // children still running.
    while (waitpid(-1, nullptr, WNOHANG) > 0)
        gReapedElsewhere = 1;
    errno = saved;
}

}  // namespace

/* A program its caller's handler reaped left no status: its output, whole as it may look,
 * is no success. The handler races with the capture's own wait, so it runs until the
 * handler has won once. */
TEST_F(ProcExec, CaptureOfAProgramReapedElsewhereFails)
{
    // The sleep keeps the program alive after its output is written, so the text can be read whole
    // and only the exit status is left to race for.
    sb.Script("/bin/printer", "echo out\nsleep 0.1\n");
    struct sigaction sa = {}, old = {};
    sa.sa_handler = ReapAll;
    ASSERT_EQ(sigaction(SIGCHLD, &sa, &old), 0);
    gReapedElsewhere = 0;
    for (int attempt = 0; attempt < 20 && !gReapedElsewhere; ++attempt) {
        std::string out;
        VLIBCErrSet(0);
        errno = 0;
        const int status = vlib::RunCapture({sb.Path("/bin/printer")}, out);
        // The flag is read after the capture has returned. Still 0, it means the capture's own
        // wait got the status, so this attempt must have succeeded and the next one tries again.
        if (!gReapedElsewhere) {
            EXPECT_EQ(status, 0) << "the capture itself read the status";
            continue;
        }
        EXPECT_EQ(status, -1);
        // The child is already gone when the capture waits for it, so the wait finds none. The
        // error record is the same as for a program killed by a signal: in both cases there is no
        // exit code.
        EXPECT_EQ(errno, ECHILD);
        EXPECT_EQ(VLIBCErrGet(), 0x2A00);
    }
    sigaction(SIGCHLD, &old, nullptr);
    // Without this check, 20 attempts won by the capture would pass with the failing path
    // untested.
    EXPECT_TRUE(gReapedElsewhere) << "the handler never reaped the program";
}

// The timer ticks each 20 ms and the program takes 300 ms, so about 15 signals hit one call. A
// wait that gave up on EINTR would return long before the program's 3 is there.
TEST_F(ProcExec, WaitsInterruptedBySignalsStillReturnTheStatus)
{
    sb.Script("/bin/slow3", "sleep 0.3; exit 3\n");
    struct sigaction sa = {}, old = {};
    // The empty body is needed: an ignored signal would not interrupt the wait, and the default
    // action of SIGALRM would end the test process.
    sa.sa_handler = [](int) {};
    sa.sa_flags = 0; /* no SA_RESTART: every tick interrupts a waiting call */
    ASSERT_EQ(sigaction(SIGALRM, &sa, &old), 0);
    struct itimerval tick = {{0, 20 * 1000}, {0, 20 * 1000}}, off = {};
    ASSERT_EQ(setitimer(ITIMER_REAL, &tick, nullptr), 0);
    std::string prog = sb.Path("/bin/slow3");
    char *argv[] = {prog.data(), nullptr};
    EXPECT_EQ(VLIBCExec(prog.c_str(), nullptr, nullptr, nullptr, nullptr), 3);
    EXPECT_EQ(VLIBCExecv(prog.c_str(), argv, 1), 3);
    EXPECT_EQ(VLIBCProcTimedExecWithEnv(5, prog.c_str(), nullptr), 3);
    // The timer is stopped before the handler is taken away; a tick after that could meet the
    // default action and end the process.
    setitimer(ITIMER_REAL, &off, nullptr);
    sigaction(SIGALRM, &old, nullptr);
}

// The last argument of VLIBCExecv chooses whether it waits: with 1 it returns the program's exit
// code, with 0 it returns 0 while the program is still running.
TEST_F(ProcExec, ExecvKeepsTheEnvironmentAndCanReturnAtOnce)
{
    setenv("VELM_TEST_MARK", "kept", 1);
    std::string prog = sb.Path("/bin/recorder");
    char *argv[] = {prog.data(), (char *)"x", nullptr};
    ASSERT_EQ(VLIBCExecv(prog.c_str(), argv, 1), 0);
    EXPECT_NE(Out("env").find("VELM_TEST_MARK=kept\n"), std::string::npos);
    // The first entry of argv names the program and is not counted, so only x remains.
    EXPECT_EQ(Out("args"), "1\nx\n");
    EXPECT_EQ(Out("fds"), kNullStreams);
    // Unlike the other two exec functions, this one leaves the program in the caller's session.
    EXPECT_EQ(Out("session"), "caller's\n");
    unsetenv("VELM_TEST_MARK");

    sb.Script("/bin/slow", "sleep 1; touch " + sb.Path("/out/slow-done") + "\n");
    std::string slow = sb.Path("/bin/slow");
    char *slowArgv[] = {slow.data(), nullptr};
    double t0 = velmtest::MonotonicSeconds();
    EXPECT_EQ(VLIBCExecv(slow.c_str(), slowArgv, 0), 0);
    // The program sleeps for 1 s, so a return within half a second shows that the call did not
    // wait for it.
    EXPECT_LT(velmtest::MonotonicSeconds() - t0, 0.5);
    EXPECT_FALSE(sb.Exists("/out/slow-done"));
    // The program is still a child of this process and the only one left. Waiting for it both
    // collects it and makes sure that the marker has been written before the next check.
    waitpid(-1, nullptr, 0);
    EXPECT_TRUE(sb.Exists("/out/slow-done"));

    std::string missing = sb.Path("/bin/missing");
    char *missingArgv[] = {missing.data(), nullptr};
    EXPECT_EQ(VLIBCExecv(missing.c_str(), missingArgv, 1), -1) << "the child aborts";
}

// 31 arguments are passed and the recorder must count 30: the list is cut after the thirtieth, and
// arg31 appears nowhere.
TEST_F(ProcExec, TimedExecKeepsTheEnvironmentAndPassesThirtyArguments)
{
    setenv("VELM_TEST_MARK", "kept", 1);
    const char *a[31];
    // Holds the text that the pointers in a refer to, so it has to live until the call has
    // returned.
    std::string names[31];
    for (int i = 0; i < 31; i++) {
        names[i] = "arg" + std::to_string(i + 1);
        a[i] = names[i].c_str();
    }
    ASSERT_EQ(VLIBCProcTimedExecWithEnv(5, sb.Path("/bin/recorder").c_str(), a[0], a[1], a[2], a[3],
                                        a[4], a[5], a[6], a[7], a[8], a[9], a[10], a[11], a[12],
                                        a[13], a[14], a[15], a[16], a[17], a[18], a[19], a[20],
                                        a[21], a[22], a[23], a[24], a[25], a[26], a[27], a[28],
                                        a[29], a[30], nullptr),
              0);
    std::string args = Out("args");
    EXPECT_EQ(args.substr(0, 3), "30\n");
    // The line ends on both sides make this match a whole argument and not part of a longer one.
    EXPECT_NE(args.find("\narg30\n"), std::string::npos);
    EXPECT_EQ(args.find("arg31"), std::string::npos);
    EXPECT_NE(Out("env").find("VELM_TEST_MARK=kept\n"), std::string::npos);
    EXPECT_EQ(Out("cwd"), sb.Root() + "\n");
    EXPECT_EQ(Out("fds"), kNullStreams);
    EXPECT_EQ(Out("session"), "own\n");
    unsetenv("VELM_TEST_MARK");

    // The code 7 can come back only if the variable reaches the script, so this checks the exit
    // code and the kept environment together.
    setenv("RECORDER_EXIT", "7", 1);
    EXPECT_EQ(VLIBCProcTimedExecWithEnv(5, sb.Path("/bin/recorder").c_str(), nullptr), 7);
    unsetenv("RECORDER_EXIT");
}

TEST_F(ProcExec, TimedExecEndsAProgramThatOutlivesItsLimit)
{
    // exec replaces the shell with sleep, so there is a single process to end here. Programs that
    // leave children behind have a test of their own.
    sb.Script("/bin/sleeper", "exec sleep 10\n");
    VLIBCErrSet(0);
    double t0 = velmtest::MonotonicSeconds();
    // A program ended at its limit gives 0, the same value as a success. A caller that must tell
    // the two apart has to look at the error record, which is why it is cleared before the call.
    EXPECT_EQ(VLIBCProcTimedExecWithEnv(1, sb.Path("/bin/sleeper").c_str(), nullptr), 0);
    double took = velmtest::MonotonicSeconds() - t0;
    // The lower bound shows that the limit was waited out, with a little room for the clock. The
    // upper one is far below the 10 s the program would need.
    EXPECT_GE(took, 0.9);
    EXPECT_LT(took, 3.0);
    EXPECT_EQ(VLIBCErrGet(), 0x2E00);
}

TEST_F(ProcExec, TimedExecEndsEverythingTheProgramStartedAtItsLimit)
{
    // The program and its background child ignore SIGTERM; the child writes 3 s later
    // unless it is ended, in the program's group or in a group of its own.
    for (bool ownGroup : {false, true}) {
        SCOPED_TRACE(ownGroup ? "own group" : "program's group");
        const std::string pidFile = sb.Path("/out/pid"), marker = sb.Path("/out/alive");
        // The pid of the first round must not be left for the second to read.
        unlink(pidFile.c_str());
        sb.Script("/bin/outliving", velmtest::OutlivingProgramBody(pidFile, marker, 3, ownGroup));
        VLIBCErrSet(0);
        double t0 = velmtest::MonotonicSeconds();
        EXPECT_EQ(VLIBCProcTimedExecWithEnv(1, sb.Path("/bin/outliving").c_str(), nullptr), 0);
        // The child ignores SIGTERM, so a polite request alone does not do. The limit of 1 s and
        // whatever follows it must fit in 2.5 s, before the child's write at 3 s.
        EXPECT_LT(velmtest::MonotonicSeconds() - t0, 2.5);
        EXPECT_EQ(VLIBCErrGet(), 0x2E00);
        EXPECT_TRUE(velmtest::ProcessEndedBy(pidFile, 1.0)) << "the background child outlived the limit";
        EXPECT_FALSE(sb.Exists("/out/alive"));
    }
}

TEST_F(ProcExec, CaptureEndsWithTheProgramAndWithinItsBounds)
{
    // A background child holding the output open is not waited for.
    sb.Script("/bin/bg", "echo out\nsleep 3 &\n");
    std::string out;
    double t0 = velmtest::MonotonicSeconds();
    // The background sleep inherits the output, so its end of file comes only after 3 s. Returning
    // within 1 s means that the end of the program itself decides.
    EXPECT_EQ(vlib::RunCapture({sb.Path("/bin/bg")}, out), 0);
    EXPECT_LT(velmtest::MonotonicSeconds() - t0, 1.0);
    EXPECT_EQ(out, "out\n");

    // A program that outlives the time limit goes, and so does what it started, in its
    // group or in a group of its own (a shell's job with job control).
    const std::string pidFile = sb.Path("/out/pid");
    velmtest::LogCapture log;
    for (bool ownGroup : {false, true}) {
        SCOPED_TRACE(ownGroup ? "own group" : "program's group");
        unlink(pidFile.c_str());
        sb.Script("/bin/outliving",
                  "echo partial\n" + velmtest::OutlivingProgramBody(pidFile, sb.Path("/out/alive"), 3, ownGroup));
        t0 = velmtest::MonotonicSeconds();
        errno = 0;
        EXPECT_EQ(vlib::RunCapture({sb.Path("/bin/outliving")}, out, 1), -1);
        EXPECT_EQ(errno, ETIMEDOUT);
        EXPECT_LT(velmtest::MonotonicSeconds() - t0, 2.5);
        // What came before the limit is kept although the call fails. The string still holds the
        // text of an earlier run at this point, so equality also shows that it was replaced and
        // not added to.
        EXPECT_EQ(out, "partial\n");
        EXPECT_TRUE(velmtest::ProcessEndedBy(pidFile, 1.0)) << "the background child outlived the limit";
    }
    EXPECT_TRUE(log.Contains("did not end within its time, ended.")) << log.All();

    // Output beyond the cap ends the program; what came is kept, cut at the cap.
    sb.Script("/bin/flood", "while :; do echo 0123456789abcdef; done\n");
    errno = 0;
    // The limits are 10 s and 4096 bytes. One line has 17 bytes with its line end, so 240 lines
    // fill 4080 and the cut falls within the next line, after its 16 visible characters. EFBIG
    // tells this apart from the ETIMEDOUT of a program that took too long.
    EXPECT_EQ(vlib::RunCapture({sb.Path("/bin/flood")}, out, 10, 4096), -1);
    EXPECT_EQ(errno, EFBIG);
    EXPECT_EQ(out.size(), 4096u);
    EXPECT_TRUE(log.Contains("wrote more than it may, ended.")) << log.All();
}

// An unrelated child ends 0.2 s into the wait. Its end must not be taken for that of the program,
// and it must not keep the limit of 2 s from being applied.
TEST_F(ProcExec, TimedExecLimitHoldsWhenAnotherChildEnds)
{
    sb.Script("/bin/sleeper", "exec sleep 10\n");
    pid_t other = fork();
    if (other == 0) {
        usleep(200 * 1000);
        // _exit leaves out the exit handlers and the flush of buffered output, which belong to the
        // parent's copy of the process.
        _exit(0);
    }
    double t0 = velmtest::MonotonicSeconds();
    EXPECT_EQ(VLIBCProcTimedExecWithEnv(2, sb.Path("/bin/sleeper").c_str(), nullptr), 0);
    EXPECT_LT(velmtest::MonotonicSeconds() - t0, 4.0);
    EXPECT_EQ(VLIBCErrGet(), 0x2E00);
    waitpid(other, nullptr, 0);
}

TEST_F(ProcExec, TimedExecRefusesBadArguments)
{
    // cond is the text of the failed check as it appears in the log, where NULL has been expanded
    // to ((void *)0). A case breaks one rule and keeps those listed before it, so the message
    // shows which check refused the call.
    struct Case {
        unsigned long timeout;
        const char *prog;
        const char *cond;
    } cases[] = {{0, "/bin/true", "0 < ulSecTimeout"},
                 {1, nullptr, "((void *)0) != szfProg"},
                 {1, "", "0 != *szfProg"}};
    for (const Case &c : cases) {
        velmtest::LogCapture log;
        VLIBCErrSet(0);
        EXPECT_EQ(VLIBCProcTimedExecWithEnv(c.timeout, c.prog, nullptr), -1);
        EXPECT_EQ(VLIBCErrGet(), 0x0D00);
        EXPECT_TRUE(log.Contains(std::string("Invaild Argument (") + c.cond + ")=[0]")) << log.All();
    }
}

// A forked child has only a copy of the test's state, and a failure noted there would be lost. The
// children therefore write what they see to files, and the parent does the checking.
TEST_F(ProcExec, ForkedChildrenRunOnTheNullDevice)
{
    pid_t pid = VLIBCProcFork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // readlink adds no terminating zero. The buffer starts zeroed and one byte is held back
        // from the call, so the text always ends.
        char link[256] = {};
        ssize_t n = readlink("/proc/self/fd/1", link, sizeof(link) - 1);
        velmtest::WriteHostFile(sb.Path("/out/forked"), n > 0 ? link : "?");
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_EQ(Out("forked"), "/dev/null");

    /* The detached child's one-second wait is a pause of the stand-in clock. It goes on
     * alone, so it holds none of the caller's locks: it takes its own. */
    sb.Mkdir("/tmp");
    ASSERT_EQ(VLIBCFileLock(VLIB_LOCK_VELMINFO | 6, 0), 0);
    PLATClockVirtual(0);
    double t0 = velmtest::MonotonicSeconds();
    // Returns 0 in the detached child and 1 in the caller, not a pid as VLIBCProcFork does.
    int r = VLIBCProcForkNoWaitChild();
    if (r == 0) {
        velmtest::WriteHostFile(sb.Path("/out/paused"), std::to_string(PLATPauseTotalMs()));
        // Two things must hold in the child: its lock table has no open file from the caller, and
        // taking the lock anew fails because the caller still has it.
        bool none = gFileLockTable[0].fp == nullptr && VLIBCFileLock(VLIB_LOCK_VELMINFO | 6, 0) == -1;
        velmtest::WriteHostFile(sb.Path("/out/locks"), none ? "none" : "the caller's");
        // Written last on purpose: the caller polls for this file, and once it is there the other
        // two are complete.
        velmtest::WriteHostFile(sb.Path("/out/detached"), std::to_string(getppid()));
        _exit(0);
    }
    PLATClockReal();
    ASSERT_EQ(r, 1);
    EXPECT_LT(velmtest::MonotonicSeconds() - t0, 0.9) << "the caller does not wait for the detached child";
    // The caller has no child to wait for, so it looks for the file up to 50 times, 100 ms apart,
    // about 5 s in all.
    for (int i = 0; i < 50 && Out("detached").empty(); i++)
        usleep(100 * 1000);
    EXPECT_FALSE(Out("detached").empty());
    // Its parent is another process by now, so the caller is not the one to collect it.
    EXPECT_NE(Out("detached"), std::to_string(getpid()));
    EXPECT_EQ(Out("paused"), "1000") << "it waits one second before it goes on";
    EXPECT_EQ(Out("locks"), "none");
    // The child gave up its copies of the lock files, and that must not have released the lock
    // here.
    EXPECT_EQ(VLIBCFileUnlock(VLIB_LOCK_VELMINFO), 0);
}

TEST_F(ProcExec, PidFilesNameLiveAndEndedProcesses)
{
    std::string file = sb.Path("/out/p.pid");
    ASSERT_EQ(VLIBCProcCreatePidFile(file.c_str()), 0);
    EXPECT_EQ(sb.Read("/out/p.pid"), std::to_string(getpid()) + "\n");
    EXPECT_EQ(VLIBCProcReadPidFile(file.c_str()), getpid());
    EXPECT_EQ(VLIBCProcIsAliveByPidFile(file.c_str()), 1);
    // Signal 0 delivers nothing and only tests whether the process could be signalled, so the test
    // can aim it at itself.
    EXPECT_EQ(VLIBCProcSignalByPidFile(file.c_str(), 0), 0);
    EXPECT_EQ(VLIBCProcPidAlive(getpid()), 1);

    pid_t gone = fork();
    if (gone == 0)
        _exit(0);
    // An ended child that has not been collected still has its pid and would count as alive, so it
    // is collected before its pid is used.
    waitpid(gone, nullptr, 0);
    sb.Write("/out/gone.pid", std::to_string(gone) + "\n");
    EXPECT_EQ(VLIBCProcPidAlive(gone), 0);
    EXPECT_EQ(VLIBCProcIsAliveByPidFile(sb.Path("/out/gone.pid").c_str()), 0);
    EXPECT_EQ(VLIBCProcSignalByPidFile(sb.Path("/out/gone.pid").c_str(), SIGTERM), -1);
    // This error stands for a valid pid without a process. A file that gives no usable pid has a
    // different one, checked below.
    EXPECT_EQ(VLIBCErrGet(), 0x8100);
    EXPECT_EQ(VLIBCProcPidAlive(0), 0) << "0 names the process group";
    EXPECT_EQ(VLIBCProcPidAlive(-1), 0);

    sb.Write("/out/empty.pid", "");
    // 0 means that the file was read but names no pid; -1 means that it could not be read.
    EXPECT_EQ(VLIBCProcReadPidFile(sb.Path("/out/empty.pid").c_str()), 0);
    EXPECT_EQ(VLIBCProcReadPidFile(sb.Path("/out/none.pid").c_str()), -1);
    EXPECT_EQ(VLIBCProcReadPidFile(nullptr), -1);
    // What stands in the file after the number decides as much as the number: only one line
    // end may follow it.
    struct {
        const char *text;
        int pid;
    } forms[] = {{"13711", 13711},      {"13711\n", 13711},  {"13711\r\n", 13711},
                 {" \n13711\n", 13711}, {"13711abc", 0},     {"13711abc\n", 0},
                 {"13711 \n", 0},       {"13711\n\n", 0},    {"13711\n2\n", 0},
                 {"1 2\n", 0},          {"13711\r", 13711}};
    for (const auto &f : forms) {
        sb.Write("/out/form.pid", f.text);
        EXPECT_EQ(VLIBCProcReadPidFile(sb.Path("/out/form.pid").c_str()), f.pid) << f.text;
    }
    // A number beyond the pid range is no pid: wrapped, it would name process 1 or a group.
    // Neither is a number followed by more text, which a signal must never act on.
    for (const char *text : {"4294967297\n", "-5\n", "2147483648\n", "99999999999999999999\n",
                             "13711abc\n"}) {
        sb.Write("/out/big.pid", text);
        // 4294967297 is 2^32 + 1 and becomes 1 when cut to 32 bits. 2147483648 is 2^31 and becomes
        // negative, which kill takes for a process group.
        EXPECT_EQ(VLIBCProcReadPidFile(sb.Path("/out/big.pid").c_str()), 0) << text;
        VLIBCErrSet(0);
        EXPECT_EQ(VLIBCProcSignalByPidFile(sb.Path("/out/big.pid").c_str(), 0), -1) << text;
        EXPECT_EQ(VLIBCErrGet(), 0x0900) << text;
    }
    sb.Write("/out/init.pid", "1\n");
    VLIBCErrSet(0);
    EXPECT_EQ(VLIBCProcSignalByPidFile(sb.Path("/out/init.pid").c_str(), 0), -1) << "never init";
    EXPECT_EQ(VLIBCErrGet(), 0x0900);
    EXPECT_EQ(VLIBCProcIsAliveByPidFile(sb.Path("/out/init.pid").c_str()), 0);
    for (const char *f : {"/out/empty.pid", "/out/none.pid"}) {
        VLIBCErrSet(0);
        EXPECT_EQ(VLIBCProcSignalByPidFile(sb.Path(f).c_str(), 0), -1);
        EXPECT_EQ(VLIBCErrGet(), 0x0900) << f;
    }
    // A signal number out of range is refused as a bad argument, although the file itself names a
    // live process.
    EXPECT_EQ(VLIBCProcSignalByPidFile(file.c_str(), -1), -1);
    EXPECT_EQ(VLIBCErrGet(), 0x0D00);
    EXPECT_EQ(VLIBCProcCreatePidFile(sb.Path("/no/dir/p.pid").c_str()), -1);
    EXPECT_EQ(VLIBCProcCreatePidFile(nullptr), -1);
}

TEST_F(ProcExec, APidFileIsReplacedWholeNeverWrittenThroughALink)
{
    // Pid files lie in folders others can write: a link planted at the name is replaced,
    // and the file it points to (another user's) keeps its bytes and gives nothing of its own.
    sb.Write("/out/victim", "keep\n", 0666);
    // Giving the file to another user needs the superuser. Its mode lets others write, so writing
    // through the link would succeed and show up as changed bytes.
    ASSERT_EQ(chown(sb.Path("/out/victim").c_str(), 4242, 4242), 0);
    ASSERT_EQ(symlink(sb.Path("/out/victim").c_str(), sb.Path("/out/l.pid").c_str()), 0);
    ASSERT_EQ(VLIBCProcCreatePidFile(sb.Path("/out/l.pid").c_str()), 0);
    EXPECT_EQ(sb.Read("/out/victim"), "keep\n");
    struct stat st;
    // lstat looks at the name itself; stat would follow a link that was still there and report on
    // its target.
    ASSERT_EQ(lstat(sb.Path("/out/l.pid").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_uid, getuid());
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    EXPECT_EQ(sb.Read("/out/l.pid"), std::to_string(getpid()) + "\n");
    EXPECT_EQ(sb.List("/out"), (std::vector<std::string>{"l.pid", "victim"})) << "no temporary file left";
}

TEST_F(ProcExec, NoChildHoldsALockFile)
{
    // A daemon started under a lock would keep it for its whole life.
    sb.Mkdir("/tmp");
    ASSERT_EQ(VLIBCFileLock(VLIB_LOCK_VELMINFO | VLIB_FILE_LOCK_EX, 1), 0);
    // The program lists its own open files into a file named after its first argument, so the four
    // runs do not overwrite one another.
    sb.Script("/bin/fds", "ls -l /proc/$$/fd > " + sb.Path("/out/") + "$1\n");
    std::string prog = sb.Path("/bin/fds");
    ASSERT_EQ(VLIBCExec(prog.c_str(), "exec", nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(VLIBCProcTimedExecWithEnv(5, prog.c_str(), "timed", nullptr), 0);
    char *argv[] = {prog.data(), (char *)"execv", nullptr};
    ASSERT_EQ(VLIBCExecv(prog.c_str(), argv, 1), 0);
    std::string out;
    ASSERT_EQ(vlib::RunCapture({prog, "capture"}, out), 0);
    for (const char *run : {"exec", "timed", "execv", "capture"}) {
        // An empty listing would pass the next check without proving anything, so it has to be
        // ruled out first.
        EXPECT_NE(Out(run), "") << run;
        EXPECT_EQ(Out(run).find("/tmp/lock/"), std::string::npos) << Out(run);
    }
    EXPECT_EQ(VLIBCFileUnlock(VLIB_LOCK_VELMINFO), 0) << "the caller still holds its lock";
}

namespace {
int gForks = 0;
}

TEST_F(ProcExec, ProgramsStartWithoutForkingTheCaller)
{
    /* A fork runs the prepare handler in the caller; a spawned program never does. */
    static const bool registered = pthread_atfork([] { gForks++; }, nullptr, nullptr) == 0;
    ASSERT_TRUE(registered);
    sb.Script("/bin/exit3", "exit 3\n");
    std::string prog = sb.Path("/bin/exit3"), missing = sb.Path("/bin/missing");
    char *argv[] = {prog.data(), nullptr};
    char *missingArgv[] = {missing.data(), nullptr};
    std::string out;
    int before = gForks;
    EXPECT_EQ(VLIBCExec(prog.c_str(), nullptr, nullptr, nullptr, nullptr), 3);
    EXPECT_EQ(VLIBCExecv(prog.c_str(), argv, 1), 3);
    EXPECT_EQ(VLIBCProcTimedExecWithEnv(5, prog.c_str(), nullptr), 3);
    EXPECT_EQ(vlib::RunCapture({prog}, out), 3);
    EXPECT_EQ(VLIBCExec(missing.c_str(), nullptr, nullptr, nullptr, nullptr), 255);
    EXPECT_EQ(VLIBCProcTimedExecWithEnv(5, missing.c_str(), nullptr), 255);
    EXPECT_EQ(vlib::RunCapture({missing}, out), 127);
    EXPECT_EQ(VLIBCExecv(missing.c_str(), missingArgv, 0), 0) << "as after a fork whose child aborts";
    // Compared with the count from before the calls, since handlers stay registered and earlier
    // forks may have been counted.
    EXPECT_EQ(gForks, before);

    pid_t pid = VLIBCProcFork();
    if (pid == 0)
        _exit(0);
    ASSERT_GT(pid, 0);
    waitpid(pid, nullptr, 0);
    // This is the counter-check: the count does move on a real fork, so its standing still above
    // means something.
    EXPECT_EQ(gForks, before + 1) << "the fork function still forks the caller";
}
