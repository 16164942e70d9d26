// What another user plants on a road of the share code (a link at the last or at an inner
// component, a FIFO, a hard link to root's file, a file of theirs, a link swapped in and out
// in a loop), and the checks every road takes: the call ends within its time limit (it runs
// in a child of its own), says what happened, and root's files outside keep bytes, mode
// and owner.
#ifndef VELM_TEST_EA_ROADS_HPP
#define VELM_TEST_EA_ROADS_HPP

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "planted.hpp"
#include "sandbox.hpp"
#include "vlib/error.h"

namespace velmtest {

enum class Attack { LinkAtLast, LinkAtInner, Fifo, HardLinkToRoots, AnotherUsersFile, SwapLoop };

inline const char *AttackName(Attack p)
{
    switch (p) {
    case Attack::LinkAtLast: return "LinkAtLast";
    case Attack::LinkAtInner: return "LinkAtInner";
    case Attack::Fifo: return "Fifo";
    case Attack::HardLinkToRoots: return "HardLinkToRoots";
    case Attack::AnotherUsersFile: return "AnotherUsersFile";
    case Attack::SwapLoop: return "SwapLoop";
    }
    return "?";
}

constexpr Attack kAttacks[] = {Attack::LinkAtLast,      Attack::LinkAtInner,      Attack::Fifo,
                             Attack::HardLinkToRoots, Attack::AnotherUsersFile, Attack::SwapLoop};

/* Where a road is attacked, as host paths: the entry the call opens (at, a file of the other
 * user's already), the other user's folder on the way to it (inner), and root's file and
 * folder outside the share that the links lead to. */
struct Target {
    std::string at, inner, outsideFile, outsideDir;
};

/* Plants p (all but the swap loop, which the caller runs around the call): the links and
 * the FIFO are the other user's, the hard link is made by root (only root can link root's
 * file). */
inline void AttackAt(Attack p, const Target &t)
{
    switch (p) {
    case Attack::LinkAtLast:
        PlantAsOther([&] { return unlink(t.at.c_str()) == 0 && symlink(t.outsideFile.c_str(), t.at.c_str()) == 0; });
        break;
    case Attack::LinkAtInner:
        PlantAsOther([&] {
            return rename(t.inner.c_str(), (t.inner + ".old").c_str()) == 0 &&
                   symlink(t.outsideDir.c_str(), t.inner.c_str()) == 0;
        });
        break;
    case Attack::Fifo:
        PlantAsOther([&] { return unlink(t.at.c_str()) == 0 && mkfifo(t.at.c_str(), 0666) == 0; });
        break;
    case Attack::HardLinkToRoots:
        ASSERT_EQ(unlink(t.at.c_str()), 0);
        ASSERT_EQ(link(t.outsideFile.c_str(), t.at.c_str()), 0);
        break;
    case Attack::AnotherUsersFile:
    case Attack::SwapLoop:
        break;
    }
}

/* Every entry below a host folder with its mode, owner and bytes (links as their text). */
inline void SnapshotInto(const std::string &host, std::map<std::string, std::string> &out)
{
    std::unique_ptr<DIR, int (*)(DIR *)> d(opendir(host.c_str()), closedir);
    if (!d)
        return;
    while (const struct dirent *e = readdir(d.get())) {
        std::string name = e->d_name;
        if (name == "." || name == "..")
            continue;
        std::string at = host + "/" + name;
        struct stat st;
        if (lstat(at.c_str(), &st) != 0)
            continue;
        std::string what = std::to_string(st.st_mode) + ":" + std::to_string(st.st_uid) + ":" +
                           std::to_string(st.st_gid) + ":" + std::to_string(st.st_nlink);
        if (S_ISREG(st.st_mode))
            what += ":" + ReadHostFile(at);
        out[at] = what;
        if (S_ISDIR(st.st_mode))
            SnapshotInto(at, out);
    }
}
inline std::map<std::string, std::string> Snapshot(const std::string &host)
{
    std::map<std::string, std::string> out;
    SnapshotInto(host, out);
    return out;
}

/* Whether any regular file below a host folder but the one at except (a hard link planted
 * there to root's file) holds the text. */
inline bool AnyFileHolds(const std::string &host, const std::string &text, const std::string &except = "")
{
    for (const auto &[path, what] : Snapshot(host))
        if (path != except && what.find(text) != std::string::npos)
            return true;
    return false;
}

inline void PrintTo(Attack a, std::ostream *os)
{
    *os << AttackName(a);
}

/* What a call run with a time limit gave. */
struct Bounded {
    bool finished = false;
    int rc = 0;
    int err = 0;
    bool refusedLogged = false;
};

/* Runs fn in a child process of its own (root, as the test) and waits at most seconds for
 * it: a call that waits on a FIFO is killed and reported unfinished, never hangs the test.
 * The child's result, error record and whether it logged a refusal come back through a
 * pipe. */
inline Bounded RunBounded(const std::function<int()> &fn, int seconds = 5)
{
    int p[2];
    Bounded out;
    if (pipe(p) != 0)
        return out;
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        close(p[0]);
        int res[3];
        {
            LogCapture log;
            VLIBCErrSet(0);
            res[0] = fn();
            res[1] = VLIBCErrGet();
            res[2] = log.Contains("refused");
        }
        ssize_t n = write(p[1], res, sizeof(res));
        _exit(n == (ssize_t)sizeof(res) ? 0 : 1);
    }
    close(p[1]);
    struct pollfd pfd = {p[0], POLLIN, 0};
    int res[3] = {0, 0, 0};
    if (pid > 0 && poll(&pfd, 1, seconds * 1000) == 1 && read(p[0], res, sizeof(res)) == (ssize_t)sizeof(res))
        out = {true, res[0], res[1], res[2] != 0};
    close(p[0]);
    if (pid > 0) {
        if (!out.finished)
            kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    return out;
}

/* Runs call under the attack a, bounded as RunBounded: once, or, for the swap loop, rounds
 * times while the other user exchanges swapAt with a link to swapTo. The loop's result is
 * watch when a round gave it, else 0. */
inline Bounded RunUnder(Attack a, const std::string &swapAt, const std::string &swapTo,
                        const std::function<int()> &call, int rounds, int watch = INT_MIN)
{
    if (a != Attack::SwapLoop)
        return RunBounded(call);
    SwapLoop swap(swapAt, swapTo);
    Bounded got = RunBounded(
        [&] {
            int rc = 0;
            for (int i = 0; i < rounds; i++)
                if (call() == watch)
                    rc = watch;
            return rc;
        },
        5 * rounds);
    EXPECT_GT(swap.Swaps(), 2);
    return got;
}

}  // namespace velmtest

#endif
