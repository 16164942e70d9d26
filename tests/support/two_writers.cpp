/*
 * Runs two calls on one file in separate child processes, round after round, and checks that a
 * call which reported success still has its effect once both have ended. In a round the state is
 * prepared, both callers are forked and block on a pipe, a third process holds the first caller up
 * through fanotify permission events, and the parent releases the callers in turn. A caller
 * reports one byte through its own pipe, and closing the stop pipe ends the listener. When a row
 * leaves the hold point open, a run of the call alone counts its opens beforehand.
 */
#include "two_writers.hpp"

#include <ctype.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/fanotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "platform/clock.h"

namespace velmtest {

namespace {

struct Pipe {
    int fd[2] = {-1, -1};
    Pipe()
    {
        // Close-on-exec keeps programs run by a call from inheriting the ends; a leftover write
        // end would hide the hang-up that the reader waits for.
        if (pipe2(fd, O_CLOEXEC) != 0)
            fd[0] = fd[1] = -1;
    }
    ~Pipe()
    {
        CloseRead();
        CloseWrite();
    }
    void CloseRead()
    {
        if (fd[0] >= 0)
            close(fd[0]);
        // The -1 makes a second close harmless, so an end may be closed early and again by the
        // destructor.
        fd[0] = -1;
    }
    void CloseWrite()
    {
        if (fd[1] >= 0)
            close(fd[1]);
        fd[1] = -1;
    }
    bool Ok() const { return fd[0] >= 0; }
};

/* A caller: waits for its start, runs the call, writes what it reported. */
pid_t StartCaller(const WriterCall &call, int round, Pipe &go, Pipe &result)
{
    pid_t pid = fork();
    if (pid != 0)
        return pid;
    char c;
    // Blocks until the parent says go, which gives it time to set the listener on this pid before
    // the call touches a file.
    if (read(go.fd[0], &c, 1) != 1)
        _exit(2);
    int rc = call.run(round);
    char out = rc == 0 ? 'y' : 'n';
    // A call that reports failure still exits 0 with 'n'; a non-zero exit means the caller itself
    // broke down. _exit skips the exit handlers and stdio buffers copied from the test process.
    _exit(write(result.fd[1], &out, 1) == 1 ? 0 : 3);
}

std::string NameOf(int fd)
{
    char link[64], path[4096];
    snprintf(link, sizeof(link), "/proc/self/fd/%d", fd);
    ssize_t n = readlink(link, path, sizeof(path) - 1);
    if (n <= 0)
        return std::string();
    std::string p(path, (size_t)n);
    return p.substr(p.rfind('/') + 1);
}

/* Holds the caller of pid up at its first read after its holdAt-th open of the file (or at
 * that open, atOpen); every
 * other access goes on at once. Ends when stop is closed. Reports on ready once it watches,
 * and, with holdAt 0 (no hold), the number of the caller's opens once stopped. */
pid_t StartListener(const WriterHold &row, int holdAt, pid_t pid, Pipe &ready, Pipe &stop)
{
    pid_t listener = fork();
    if (listener != 0)
        return listener;
    // The fork copied the write end. Kept open here, it would stop the parent's close from ever
    // showing up as a hang-up.
    stop.CloseWrite();
    // Permission events need a content class group and leave the accessing process blocked until
    // they are answered. The mark covers files directly in readDir, not those in its subfolders.
    int fan = fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY | O_CLOEXEC);
    if (fan < 0 || fanotify_mark(fan, FAN_MARK_ADD, FAN_OPEN_PERM | FAN_ACCESS_PERM | FAN_EVENT_ON_CHILD, AT_FDCWD,
                                 row.readDir.c_str()) != 0)
        _exit(4);
    char r = 'r';
    if (write(ready.fd[1], &r, 1) != 1)
        _exit(5);
    bool held = false;
    int opens = 0;  /* the caller's opens of the file so far */
    int pending = -1;  /* the held read's event, answered once its time is up */
    double until = 0;
    // Each event carries an open descriptor: without the answer its process stays blocked, and
    // without the close the descriptor leaks.
    auto allow = [&](int fd) {
        struct fanotify_response answer = {fd, FAN_ALLOW};
        if (write(fan, &answer, sizeof(answer)) != sizeof(answer))
            _exit(6);
        close(fd);
    };
    alignas(struct fanotify_event_metadata) char buf[8192];
    for (;;) {
        int wait = -1;
        if (pending >= 0) {
            double left = until - MonotonicSeconds();
            if (left <= 0) {
                allow(pending);
                pending = -1;
            } else {
                // Rounded up so that poll does not spin with a zero timeout: 0.4 ms left gives 0 +
                // 1 = 1 ms.
                wait = (int)(left * 1000) + 1;
            }
        }
        struct pollfd fds[2] = {{fan, POLLIN, 0}, {stop.fd[0], POLLIN, 0}};
        if (poll(fds, 2, wait) < 0)
            continue;
        if (fds[0].revents & POLLIN) {
            ssize_t len = read(fan, buf, sizeof(buf));
            auto *m = reinterpret_cast<struct fanotify_event_metadata *>(buf);
            for (; FAN_EVENT_OK(m, len); m = FAN_EVENT_NEXT(m, len)) {
                if (m->fd < 0)
                    continue;
                // Matched by process id, so programs the call starts are neither counted nor held.
                // After the one hold, held turns this off for good.
                const bool ours = !held && m->pid == pid && NameOf(m->fd) == row.readName;
                if (ours && (m->mask & FAN_OPEN_PERM))
                    ++opens;
                // With holdAt 2 the second open raises opens to 2 and passes, then the next read
                // is held. The >= also catches a read after the third open when the second open
                // was never read from. With atOpen the second open itself is held.
                const bool at = row.atOpen ? (m->mask & FAN_OPEN_PERM) && opens == holdAt
                                           : (m->mask & FAN_ACCESS_PERM) && opens >= holdAt;
                if (ours && holdAt > 0 && at) {
                    // Held up while every other access goes on.
                    held = true;
                    // Left unanswered and open, which is what blocks the caller; the top of the
                    // loop answers it when the delay is over.
                    pending = m->fd;
                    until = MonotonicSeconds() + row.delayMs / 1000.0;
                    continue;
                }
                allow(m->fd);
            }
        }
        if (fds[1].revents & (POLLIN | POLLHUP)) {
            if (holdAt <= 0 && write(ready.fd[1], &opens, sizeof(opens)) != sizeof(opens))
                _exit(7);
            _exit(0);  // closing the group lets every access still waiting go on
        }
    }
}

/* A caller that has not ended by then hangs (two locks taken in two orders, say). */
constexpr double kCallerLimitSeconds = 30;

/* The caller's exit and what it reported: 'y', 'n', 'h' when it hung (it is ended), or 0
 * when it did not end well. */
char Reported(pid_t pid, Pipe &result)
{
    int status = 0;
    const double until = MonotonicSeconds() + kCallerLimitSeconds;
    pid_t done;
    // Polled every 10 ms rather than waited for outright, so a hung caller can be noticed and
    // ended.
    while ((done = waitpid(pid, &status, WNOHANG)) == 0 && MonotonicSeconds() < until)
        usleep(10000);
    if (done == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return 'h';
    }
    if (done != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return 0;
    char c = 0;
    // Exit 0 means the byte was written, so this read finds it and does not block.
    return read(result.fd[0], &c, 1) == 1 ? c : 0;
}

int RoundsWanted(int rounds)
{
    // Unset, non-numeric, zero or negative values leave the row's own number of rounds.
    const char *env = getenv("VELM_WRITERS_ROUNDS");
    int n = env ? atoi(env) : 0;
    return n > 0 ? n : rounds;
}

/* How often the call opens the row's file when it runs alone on the state of round 0:
 * the open of its last read. 0 when it could not be counted. */
int LastOpenOf(const WriterRow &row, const WriterCall &call)
{
    row.prepare(0);
    Pipe go, result, ready, stop;
    if (!go.Ok() || !result.Ok() || !ready.Ok() || !stop.Ok())
        return 0;
    pid_t caller = StartCaller(call, 0, go, result);
    pid_t listener = StartListener(row, 0, caller, ready, stop);
    char c = 0, g = 'g';
    struct pollfd wait = {ready.fd[0], POLLIN, 0};
    bool watching = poll(&wait, 1, 10000) == 1 && read(ready.fd[0], &c, 1) == 1;
    // A caller that never got its start would keep Reported waiting for the whole limit, so it is
    // ended first.
    if (!watching || write(go.fd[1], &g, 1) != 1)
        kill(caller, SIGKILL);
    Reported(caller, result);
    stop.CloseWrite();
    waitpid(listener, nullptr, 0);
    // With the parent's write end closed, a listener that died without a count gives end of file
    // here instead of a read that blocks.
    ready.CloseWrite();
    int opens = 0;
    if (!watching || read(ready.fd[0], &opens, sizeof(opens)) != sizeof(opens))
        return 0;
    return opens;
}

}  // namespace

RowResult RunWriterRow(const WriterRow &given, int rounds)
{
    PLATClockReal();
    RowResult res;
    rounds = RoundsWanted(rounds);
    WriterRow row = given;
    // Counted once a program: the rows of a table start every round from one state.
    static std::map<std::string, int> counted;
    for (WriterCall *call : {&row.a, &row.b}) {
        const std::string key = row.file + "|" + row.readName + "|" + call->name;
        // A stored 0 is no count: holdAt stays 0 and the call is counted again below.
        if (call->holdAt == 0 && !row.readName.empty() && counted.count(key))
            call->holdAt = counted[key];
        if (call->holdAt == 0 && !row.readName.empty())
            call->holdAt = counted[key] = LastOpenOf(row, *call);
        if (call->holdAt == 0)
            call->holdAt = 1;  // a call that does not open the file is never held
    }
    for (int round = 0; round < rounds; ++round) {
        row.prepare(round);
        Pipe goA, goB, resA, resB, ready, stop;
        if (!goA.Ok() || !goB.Ok() || !resA.Ok() || !resB.Ok() || !ready.Ok() || !stop.Ok()) {
            res.first = "no pipes";
            return res;
        }
        pid_t a = StartCaller(row.a, round, goA, resA);
        pid_t b = StartCaller(row.b, round, goB, resB);
        const bool swapped = row.alternate && round % 2 == 1;
        Pipe &goFirst = swapped ? goB : goA, &goSecond = swapped ? goA : goB;
        pid_t listener = -1;
        if (!row.readName.empty()) {
            listener = StartListener(row, (swapped ? row.b : row.a).holdAt, swapped ? b : a, ready, stop);
            char c;
            ready.CloseWrite();
            struct pollfd wait = {ready.fd[0], POLLIN, 0};
            // The go byte must wait for this report, or the first caller could open the file
            // before its opens are counted.
            if (poll(&wait, 1, 10000) != 1 || read(ready.fd[0], &c, 1) != 1) {
                res.first = "the read delay could not watch " + row.readDir;
                // There is no return here: the steps below still reap both callers and the
                // listener, and the check of first then ends the run.
                kill(a, SIGKILL);
                kill(b, SIGKILL);
            }
        }
        char go = 'g';
        if (write(goFirst.fd[1], &go, 1) != 1)
            res.first = "the first caller did not start";
        // Gives the first caller time to reach its hold before the second starts.
        if (row.staggerMs > 0)
            usleep((useconds_t)row.staggerMs * 1000);
        if (write(goSecond.fd[1], &go, 1) != 1)
            res.first = "the second caller did not start";
        char ra = Reported(a, resA), rb = Reported(b, resB);
        if (listener > 0) {
            // Both callers inherited the write end too, so the listener sees the hang-up once they
            // are gone, which Reported has waited for.
            stop.CloseWrite();
            waitpid(listener, nullptr, 0);
        }
        if (!res.first.empty())
            return res;
        if (ra == 'h' || rb == 'h') {
            res.first = "round " + std::to_string(round) + ": " + (ra == 'h' ? row.a.name : row.b.name) +
                        " hung beside " + (ra == 'h' ? row.b.name : row.a.name);
            return res;
        }
        if (!ra || !rb) {
            res.first = "round " + std::to_string(round) + ": a caller did not end well";
            return res;
        }
        ++res.rounds;
        bool aOk = ra == 'y', bOk = rb == 'y';
        // A call that reported failure owes no effect and is passed over. Each loss is counted,
        // but just the first is described.
        for (const auto *call : {&row.a, &row.b}) {
            bool ok = call == &row.a ? aOk : bOk;
            if (!ok)
                continue;
            ++res.reportedOk;
            std::string missing = call->effect(round, aOk, bOk);
            if (missing.empty())
                continue;
            ++res.lost;
            if (res.first.empty())
                res.first = "round " + std::to_string(round) + ": " + call->name + " reported success, " + missing;
        }
    }
    return res;
}

WriterRow WriterTable::Row(const std::string &a, const std::string &b) const
{
    WriterRow row;
    static_cast<WriterHold &>(row) = *this;
    row.file = file;
    row.prepare = prepare;
    row.alternate = true;
    // Counts places filled, so one name given twice also makes 2, with the same call on both
    // sides. The check below does not stop the test: the row is returned even when a call is
    // missing.
    int found = 0;
    for (const WriterCall &call : calls) {
        if (call.name == a) {
            row.a = call;
            ++found;
        }
        if (call.name == b) {
            row.b = call;
            ++found;
        }
    }
    EXPECT_EQ(found, 2) << "the table of " << file << " has no call " << a << " or " << b;
    return row;
}

// Three names a, b, c give a-b, a-c and b-c; fewer than two names give nothing.
std::vector<std::pair<std::string, std::string>> PairsOf(const std::vector<std::string> &names)
{
    std::vector<std::pair<std::string, std::string>> pairs;
    for (size_t i = 0; i < names.size(); ++i)
        for (size_t j = i + 1; j < names.size(); ++j)
            pairs.emplace_back(names[i], names[j]);
    return pairs;
}

std::vector<std::pair<std::string, std::string>> CrossOf(const std::vector<std::string> &a,
                                                          const std::vector<std::string> &b)
{
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const std::string &x : a)
        for (const std::string &y : b)
            pairs.emplace_back(x, y);
    return pairs;
}

// The pair "set-a" and "del b" becomes "seta_x_delb". Names that differ just in punctuation come
// out the same, while GoogleTest wants each parameter name to be unique.
std::string PairName(const std::pair<std::string, std::string> &pair)
{
    std::string out;
    for (const std::string *name : {&pair.first, &pair.second}) {
        if (!out.empty())
            out += "_x_";
        for (char c : *name)
            if (isalnum((unsigned char)c))
                out += c;
    }
    return out;
}

void PluginDelay(const Sandbox &sb, const std::string &event, const std::string &version, int ms)
{
    char seconds[32];
    // Seconds with three decimals: 1500 ms gives "1.500" and 50 ms gives "0.050".
    snprintf(seconds, sizeof(seconds), "%d.%03d", ms / 1000, ms % 1000);
    sb.Script("/usr/libexec/" + event + "/delay",
              "if [ \"$1\" = --sdk-mod-ver ]; then printf '" + version + "'; exit 0; fi\nsleep " + std::string(seconds) + "\n");
}

}  // namespace velmtest
