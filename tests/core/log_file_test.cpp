// The log file VELM_LOG_FILE names: what takes the lines, what is refused, how a line reads.
#include <gtest/gtest.h>

#include <errno.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "sandbox.hpp"
#include "vlib/log.h"

namespace {

using velmtest::Sandbox;

// The file is opened once per process, and an earlier case of this program may already have
// logged: each case logs from a fresh run of this program (the case below, which only acts
// when called so), which gives up after half a minute rather than wait on a FIFO (its own
// start, a whole sanitized test program, takes seconds on a loaded machine).
constexpr const char *kChildMessage = "VELM_TEST_LOG_MESSAGE";

void LogInChild(const std::string &path, const std::string &message)
{
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        alarm(30);
        setenv("VELM_LOG_FILE", path.c_str(), 1);
        setenv(kChildMessage, message.c_str(), 1);
        execl("/proc/self/exe", program_invocation_name, "--gtest_filter=LogFile.ChildLogsItsMessage",
              (char *)nullptr);
        _exit(127);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child hung or died";
}

TEST(LogFile, ChildLogsItsMessage)
{
    const char *szMessage = getenv(kChildMessage);
    if (!szMessage)
        GTEST_SKIP() << "the logging run of the cases below";
    VLIBCLogCaptureSet(nullptr, nullptr);
    VLIBCLog(LOG_ERR, "%s", szMessage);
}

std::string Tag()
{
    return std::string("err ") + program_invocation_short_name + ": ";
}

// Each message is one line, as the syslog daemon files it: a line end or another control
// character inside it cannot forge a line of its own, and a line cut at the buffer still ends.
TEST(LogFile, EachMessageIsOneLine)
{
    Sandbox sb;
    const std::string longText(3000, 'x');
    const struct {
        std::string message;
        std::string expected;
    } cases[] = {
        {"plain text\n", "plain text"},
        {"name [a\ninfo updater: Congratulation!!]", "name [a#012info updater: Congratulation!!]"},
        {"tab\tcr\rdel\x7f", "tab#011cr#015del#177"},
        {longText, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.expected);
        unlink(sb.Path("/messages").c_str());
        LogInChild(sb.Path("/messages"), c.message);
        std::string got = sb.Read("/messages");
        ASSERT_FALSE(got.empty());
        EXPECT_EQ(got.find('\n'), got.size() - 1) << got;
        if (!c.expected.empty())
            EXPECT_EQ(got, Tag() + c.expected + "\n");
    }
}

// A link (at the last component or above it), a FIFO, a hard link and another user's file are
// never written: the lines go to syslog instead, and nothing outside is touched or made.
TEST(LogFile, OnlyThisUsersOwnFileTakesTheLines)
{
    Sandbox sb;
    sb.Write("/etc/shadow", "secret\n", 0600);
    sb.Mkdir("/etc/cron.d");
    sb.Mkdir("/tmp");
    const struct {
        const char *name;
        const char *path;
        void (*plant)(const Sandbox &);
    } cases[] = {
        {"link", "/tmp/log",
         [](const Sandbox &s) { ASSERT_EQ(symlink(s.Path("/etc/shadow").c_str(), s.Path("/tmp/log").c_str()), 0); }},
        {"link above", "/tmp/dir/log",
         [](const Sandbox &s) { ASSERT_EQ(symlink(s.Path("/etc/cron.d").c_str(), s.Path("/tmp/dir").c_str()), 0); }},
        {"fifo", "/tmp/log", [](const Sandbox &s) { ASSERT_EQ(mkfifo(s.Path("/tmp/log").c_str(), 0666), 0); }},
        {"hard link", "/tmp/log",
         [](const Sandbox &s) { ASSERT_EQ(link(s.Path("/etc/shadow").c_str(), s.Path("/tmp/log").c_str()), 0); }},
        {"other user's", "/tmp/log",
         [](const Sandbox &s) {
             s.Write("/tmp/log", "", 0666);
             ASSERT_EQ(chown(s.Path("/tmp/log").c_str(), 4321, 4321), 0);
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        unlink(sb.Path("/tmp/log").c_str());
        unlink(sb.Path("/tmp/dir").c_str());
        c.plant(sb);
        LogInChild(sb.Path(c.path), "a line");
        EXPECT_EQ(sb.Read("/etc/shadow"), "secret\n");
        EXPECT_NE(access(sb.Path("/etc/cron.d/log").c_str(), F_OK), 0);
        struct stat st;
        if (lstat(sb.Path("/tmp/log").c_str(), &st) == 0 && S_ISREG(st.st_mode))
            EXPECT_EQ(sb.Read("/tmp/log").find("a line"), std::string::npos);
    }
    // The sound case beside them: a file made anew, closed to others.
    LogInChild(sb.Path("/tmp/new.log"), "a line");
    EXPECT_EQ(sb.Read("/tmp/new.log"), Tag() + "a line\n");
    struct stat st;
    ASSERT_EQ(stat(sb.Path("/tmp/new.log").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

}  // namespace
