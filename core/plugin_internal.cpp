/*
 * Opens plugin programs under strict ownership checks and asks them for their version. A path is
 * walked from "/" one folder at a time, each opened relative to the one before, and the checks
 * look at open descriptors, not at names. The program's descriptor is then handed to the child
 * that runs it, so a path changed in the meantime does not change which file runs. The version
 * query reads one line through a pipe, with a single deadline for both the answer and the exit.
 */
#include "plugin_internal.hpp"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <string_view>
#include <vector>

#include "proc_child.hpp"
#include "vlib/log.h"
#include "vlib/plugin.h"
#include "vlib/proc_spawn.hpp"
#include "vlib/walk.hpp"
#include "walk_int.hpp"

namespace vlib {

const char kPluginExe[] = "/proc/self/fd/3";
static_assert(kPluginFdInChild == 3, "kPluginExe names the descriptor");

/* The superuser's, and closed to writes of group and others. */
static bool RootClosed(const struct stat &st)
{
    return st.st_uid == 0 && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// A folder of root with mode 1777 passes on the way, but not as the plugin folder itself, where
// anyone could add a program.
static bool FolderTrusted(const struct stat &st, bool pluginFolder)
{
    bool sticky = (st.st_mode & S_ISVTX) && !pluginFolder;
    return S_ISDIR(st.st_mode) && st.st_uid == 0 && (RootClosed(st) || sticky);
}

// errno is set last, because the logging before it may change it. The -1 lets callers refuse in
// one return statement.
static int Refused(const std::string &what, const char *szWhy)
{
    VLOG(LOG_WARNING, "Plugin %s skipped: %s", what.c_str(), szWhy);
    VLIB_ERR(VLIB_ERR_ACCESS);
    errno = EPERM;
    return -1;
}

int PluginDirOpen(const std::string &dir)
{
    std::vector<std::string_view> parts;
    if (dir.empty() || dir[0] != '/' || !walk::Components(std::string_view(dir).substr(1), parts))
        return Refused(dir, "not a path from /");
    UniqueFd at(open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // Each pass checks the folder held in at, then opens the next part. With the parts usr,
    // libexec and x, passes 0 to 2 check "/", "/usr" and "/usr/libexec"; pass 3 checks x as the
    // plugin folder and returns it.
    for (size_t i = 0; at.Ok(); ++i) {
        struct stat st;
        if (fstat(at.Get(), &st) != 0 || !FolderTrusted(st, i == parts.size()))
            return Refused(dir, "a folder on its way is not one only the superuser may change");
        if (i == parts.size())
            return at.Release();
        std::string name(parts[i]);
        at = UniqueFd(openat(at.Get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        // Only a missing folder returns without a log line; other open failures end the loop and
        // are refused below it.
        if (!at.Ok() && errno == ENOENT) {
            VLIB_ERR(VLIB_ERR_NO_FILE);
            return -1;
        }
    }
    return Refused(dir, "a folder on its way is a link or no folder");
}

int PluginOpenAt(int dirFd, const std::string &name, const std::string &path)
{
    // O_PATH gives a handle without opening the file for reading, so a pipe or device is not
    // disturbed. With O_NOFOLLOW a symbolic link opens as the link itself, and the S_ISREG test
    // below turns it away.
    UniqueFd fd(openat(dirFd, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat st;
    if (!fd.Ok() && errno == ENOENT) {
        VLIB_ERR(VLIB_ERR_NO_FILE);
        return -1;
    }
    if (!fd.Ok() && errno == ELOOP)
        return Refused(path, "a link is not followed to any program");
    if (!fd.Ok() || fstat(fd.Get(), &st) != 0)
        return Refused(path, "cannot be opened");
    if (S_ISDIR(st.st_mode)) {
        errno = EISDIR;
        return -1;
    }
    if (!S_ISREG(st.st_mode) || !RootClosed(st) || !(st.st_mode & S_IXUSR))
        return Refused(path, "not an executable only the superuser may write");
    return fd.Release();
}

int PluginOpen(const std::string &path)
{
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return Refused(path, "not a path from /");
    // A slash at index 0 means the folder is "/" itself; substr would give an empty path there.
    UniqueFd dir(PluginDirOpen(slash ? path.substr(0, slash) : "/"));
    return dir.Ok() ? PluginOpenAt(dir.Get(), path.substr(slash + 1), path) : -1;
}

// The monotonic clock keeps a change of the system time from shortening or stretching a deadline.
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
        // A line may arrive in several reads, so the whole text so far is searched. The newline is
        // kept and what follows it dropped: "1.0\nmore" gives "1.0\n".
        size_t nl = out.find('\n');
        if (nl != std::string::npos || out.size() >= 1023) {
            line = out.substr(0, nl != std::string::npos ? nl + 1 : 1023);
            return true;
        }
        // Worked out anew on each pass, so that signals or small pieces of output cannot extend
        // the limit.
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
        // Output that ends without a newline still counts as the answer, even when empty; a read
        // error is treated the same way.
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
        // An error other than EINTR, such as ECHILD when the child was already reaped elsewhere,
        // counts as ended: there is nothing left to wait for.
        pid_t r = waitpid(pid, nullptr, WNOHANG);
        if (r == pid || (r < 0 && errno != EINTR))
            return true;
        if (NowMs() >= deadline)
            return false;
        usleep(10 * 1000);
    }
}

bool PluginVersionQuery(int fd, const std::string &path, std::string &line)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        VLIB_ERR(VLIB_ERR_OPEN);
        return false;
    }
    SpawnSetup setup;
    setup.out = fds[1];
    setup.keep = {{fd, kPluginFdInChild}};
    // EndChildAndItsOwn signals by group and session number, so the child must lead its own.
    setup.newSession = true;
    char *argv[] = {const_cast<char *>(path.c_str()), const_cast<char *>("--sdk-mod-ver"), nullptr};
    pid_t pid = 0;
    int err = Spawn(&pid, kPluginExe, argv, setup);
    // While the parent holds the write end, the read end never reports the end of output.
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
    // Closed before the wait, so that a program still writing gets an error or SIGPIPE instead of
    // blocking on a full pipe until the deadline.
    close(fds[0]);
    // On a timeout ReadFirstLine leaves line untouched, so old text of the caller's could pass for
    // an answer.
    if (!answered)
        line.clear();
    /* A program that answers and then lingers is held to the same limit, and whatever it
     * started goes with it. */
    if (!answered || !ExitsBy(pid, deadline)) {
        EndChildAndItsOwn(pid);
        WaitRetry(pid, nullptr, 0);
    }
    return true;
}

}  // namespace vlib
