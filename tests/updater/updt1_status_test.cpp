// Progress record, message file and update log.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "planted.hpp"
#include "sandbox.hpp"
#include "updt/status.h"

namespace {

using velmtest::Sandbox;

class StatusFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        sb.Mkdir("/tmp");
        sb.Mkdir("/var/log");
    }
    Sandbox sb;
};

struct ProgressCase {
    std::vector<std::pair<UPDTSTAGE, int>> records;
    std::string expected;
};

TEST_F(StatusFiles, ProgressRecordsOverwriteTheStartWithoutTruncating)
{
    const ProgressCase cases[] = {
        // A missing file is created by the first record.
        {{{UPDT_STAGE_ANALYSIS, 0}}, "A:0:      "},
        // A shorter record leaves the blanks of the longer one behind it.
        {{{UPDT_STAGE_PATCH, 100}, {UPDT_STAGE_COPY, 0}}, "C:0:        "},
        {{{UPDT_STAGE_PATCH, 100}, {UPDT_STAGE_RESULT, -23}}, "R:-23:      "},
        {{{UPDT_STAGE_COPY, 70}, {UPDT_STAGE_PATCH, 100}, {UPDT_STAGE_ANALYSIS, 10}},
         "A:10:       "},
    };
    for (const auto &c : cases) {
        unlink(sb.Path(UPDT_PROGRESS_FILE).c_str());
        for (auto [stage, value] : c.records)
            EXPECT_EQ(0, UPDTSetProgress(stage, value));
        EXPECT_EQ(c.expected, sb.Read(UPDT_PROGRESS_FILE));
    }
}

// A link, a FIFO or another user's file planted in /tmp at the name of a status file is set
// aside: the outside file keeps its bytes and is not copied, nothing waits on the FIFO, and
// the record lands in a new file of the updater.
TEST_F(StatusFiles, PlantedStatusFilesAreNotWrittenThrough)
{
    sb.Mkdir("/etc");
    enum Planted { kLink, kForeign, kFifo };
    auto progress = [] { return UPDTSetProgress(UPDT_STAGE_PATCH, 40); };
    auto message = [] { return UPDTSetMessage(UPDT_MSG_KEY, "x"); };
    auto extra = [] { return UPDTSetExtraMessage("x"); };
    struct {
        const char *file;
        Planted planted;
        std::function<int()> write;
        const char *expected;
    } cases[] = {
        {UPDT_PROGRESS_FILE, kLink, progress, "P:40:      "},
        {UPDT_PROGRESS_FILE, kForeign, progress, "P:40:      "},
        {UPDT_PROGRESS_FILE, kFifo, progress, "P:40:      "},
        {UPDT_MESSAGE_FILE, kLink, message, "extramsg=\"x\""},
        {UPDT_MESSAGE_FILE, kForeign, message, "extramsg=\"x\""},
        {UPDT_MESSAGE_FILE, kFifo, message, "extramsg=\"x\""},
        {UPDT_MESSAGE_FILE, kLink, extra, "extramsg=\"x\"\n"},
        {UPDT_MESSAGE_FILE, kForeign, extra, "extramsg=\"x\"\n"},
        {UPDT_MESSAGE_FILE, kFifo, extra, "extramsg=\"x\"\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + c.expected + " over planted " +
                     std::to_string(c.planted));
        sb.Write("/etc/shadow", "root:secret-hash:0:0:::::\n", 0600);
        std::string at = sb.Path(c.file);
        unlink(at.c_str());
        if (c.planted == kLink) {
            ASSERT_EQ(symlink(sb.Path("/etc/shadow").c_str(), at.c_str()), 0);
        } else if (c.planted == kFifo) {
            ASSERT_EQ(mkfifo(at.c_str(), 0666), 0);
        } else {
            sb.Write(c.file, "planted", 0666);
            ASSERT_EQ(chown(at.c_str(), 4321, 4321), 0);
        }
        EXPECT_EQ(0, c.write());
        EXPECT_EQ(sb.Read("/etc/shadow"), "root:secret-hash:0:0:::::\n");
        EXPECT_EQ(sb.Read(c.file), c.expected);
        struct stat st;
        ASSERT_EQ(lstat(at.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_uid, 0u);
        EXPECT_EQ(st.st_mode & 0777, 0644u);
    }
}

// The message file rewritten again and again while another user plants a file of theirs at
// its name whenever it is free (in the sticky /tmp they can do no more): none of their lines
// ever comes into the file, which stays ours and keeps its own other lines.
TEST_F(StatusFiles, ExtraMessageTakesNoLineOfAFilePlantedAtItsName)
{
    ASSERT_EQ(chmod(sb.Path("/tmp").c_str(), 01777), 0);
    const std::string at = sb.Path(UPDT_MESSAGE_FILE);
    fflush(nullptr);
    pid_t planter = fork();
    ASSERT_GE(planter, 0);
    if (planter == 0) {
        if (setgid(velmtest::kOtherUser) != 0 || setuid(velmtest::kOtherUser) != 0)
            _exit(1);
        for (;;) {
            int fd = open(at.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0644);
            if (fd >= 0) {
                (void)!write(fd, "leak=\"secret\"\n", 15);
                close(fd);
            }
        }
    }
    std::string seen;
    for (int i = 0; i < 300 && seen.empty(); ++i) {
        sb.Write(UPDT_MESSAGE_FILE, "other=\"1\"\n");
        UPDTSetExtraMessage("x");
        std::string now = sb.Read(UPDT_MESSAGE_FILE);
        struct stat st;
        if (lstat(at.c_str(), &st) == 0 && st.st_uid == 0 && now.find("secret") != std::string::npos)
            seen = now;
    }
    kill(planter, SIGKILL);
    waitpid(planter, nullptr, 0);
    EXPECT_EQ(seen, "");
}

// The other lines of the message file stay, in their order; the key's line is replaced.
TEST_F(StatusFiles, ExtraMessageReplacesOnlyItsLine)
{
    const struct {
        const char *before;  // nullptr: no file
        const char *after;
    } cases[] = {
        {nullptr, "extramsg=\"m\"\n"},
        {"", "extramsg=\"m\"\n"},
        {"a=\"1\"\nextramsg=\"old\"\nb=\"2\"\n", "a=\"1\"\nextramsg=\"m\"\nb=\"2\"\n"},
        {"a=\"1\"", "a=\"1\"\nextramsg=\"m\"\n"},
        {"extramsg=\"1\"\nextramsg=\"2\"\n", "extramsg=\"m\"\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.before ? c.before : "(none)");
        unlink(sb.Path(UPDT_MESSAGE_FILE).c_str());
        if (c.before)
            sb.Write(UPDT_MESSAGE_FILE, c.before);
        EXPECT_EQ(0, UPDTSetExtraMessage("m"));
        EXPECT_EQ(sb.Read(UPDT_MESSAGE_FILE), c.after);
        auto left = sb.List("/tmp");
        std::erase(left, ".velm.made");  // the makers' records of the files made there
        EXPECT_EQ(left, std::vector<std::string>{"update.message"});
    }
}

// A success takes the key's lines away and keeps the others; a file without one (or none at
// all) is left as it stands.
TEST_F(StatusFiles, ClearedExtraMessageKeepsTheOtherLines)
{
    const struct {
        const char *before;  // nullptr: no file
        const char *after;   // nullptr: no file
    } cases[] = {
        {nullptr, nullptr},
        {"extramsg=\"Do not restart the system\"\n", ""},
        {"a=\"1\"\nextramsg=\"old\"\nb=\"2\"\nextramsg=\"2\"\n", "a=\"1\"\nb=\"2\"\n"},
        {"a=\"1\"", "a=\"1\""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.before ? c.before : "(none)");
        unlink(sb.Path(UPDT_MESSAGE_FILE).c_str());
        if (c.before)
            sb.Write(UPDT_MESSAGE_FILE, c.before);
        EXPECT_EQ(0, UPDTClearExtraMessage());
        EXPECT_EQ(sb.Exists(UPDT_MESSAGE_FILE), c.after != nullptr);
        if (c.after)
            EXPECT_EQ(sb.Read(UPDT_MESSAGE_FILE), c.after);
    }
}

// A second process holds the lock until told to let go through the pipe.
class LockHolder {
public:
    explicit LockHolder(const std::string &path)
    {
        int ready[2];
        EXPECT_EQ(0, pipe(ready));
        EXPECT_EQ(0, pipe(release_));
        pid_ = fork();
        if (pid_ == 0) {
            int fd = open(path.c_str(), O_RDWR | O_CREAT, 0644);
            char c = (fd >= 0 && flock(fd, LOCK_EX) == 0) ? 'y' : 'n';
            (void)!write(ready[1], &c, 1);
            (void)!read(release_[0], &c, 1);
            _exit(0);
        }
        char c = 0;
        EXPECT_EQ(1, read(ready[0], &c, 1));
        EXPECT_EQ('y', c);
        close(ready[0]);
        close(ready[1]);
    }
    ~LockHolder() { Release(); }
    void Release()
    {
        if (pid_ <= 0)
            return;
        (void)!write(release_[1], "x", 1);
        waitpid(pid_, nullptr, 0);
        close(release_[0]);
        close(release_[1]);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    int release_[2];
};

TEST_F(StatusFiles, HeldLockDropsTheRecordAfterTheRetries)
{
    std::string path = sb.Path(UPDT_PROGRESS_FILE);
    velmtest::WriteHostFile(path, "P:60:      ");
    sb.Record(UPDT_PROGRESS_FILE);
    LockHolder holder(path);

    EXPECT_EQ(-2, UPDTWriteStatusFile(path.c_str(), "X:1:      ", 0));

    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(-2, UPDTSetProgress(UPDT_STAGE_PATCH, 100));
    auto waited = std::chrono::steady_clock::now() - t0;
    // Twenty pauses of 337 microseconds lie between the first attempt and giving up.
    EXPECT_GE(waited, std::chrono::microseconds(20 * 337));
    EXPECT_EQ("P:60:      ", sb.Read(UPDT_PROGRESS_FILE));

    holder.Release();
    EXPECT_EQ(0, UPDTSetProgress(UPDT_STAGE_PATCH, 100));
    EXPECT_EQ("P:100:     ", sb.Read(UPDT_PROGRESS_FILE).substr(0, 11));
}

TEST_F(StatusFiles, WriteFailuresAreReported)
{
    EXPECT_EQ(-1, UPDTWriteStatusFile(sb.Path("/no/such/dir/f").c_str(), "x", 1));

    // A write refused by the file-size limit must be seen before the lock is released.
    std::string path = sb.Path("/tmp/limited");
    pid_t pid = fork();
    if (pid == 0) {
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit lim = {4, 4};
        setrlimit(RLIMIT_FSIZE, &lim);
        _exit(UPDTWriteStatusFile(path.c_str(), "C:100:      ", 1) == -3 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(pid, waitpid(pid, &status, 0));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(0, WEXITSTATUS(status));
}

TEST_F(StatusFiles, MessageIsWrittenQuotedWithoutLineEnd)
{
    EXPECT_EQ(0, UPDTSetMessage(UPDT_MSG_KEY, "50% done"));
    EXPECT_EQ("extramsg=\"50% done\"", sb.Read(UPDT_MESSAGE_FILE));
    EXPECT_EQ(-1, UPDTSetMessage(nullptr, "x"));
}

TEST_F(StatusFiles, UpdateLogLinesAreDatedAndKeepPercentSigns)
{
    UPDTWriteUpdateLog("Start of the update...");
    UPDTWriteUpdateLog("100%s %d done");
    UPDTWriteUpdateLog(nullptr);
    std::string log = sb.Read(UPDT_UPDATE_LOG);
    std::regex whole(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d\tStart of the update\.\.\.\n)"
                     R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d\t100%s %d done\n)");
    EXPECT_TRUE(std::regex_match(log, whole)) << log;
}

TEST_F(StatusFiles, UpdateLogIsEmptiedOnlyAboveTheLimit)
{
    const std::pair<size_t, size_t> cases[] = {
        {0, 0}, {9999, 9999}, {10000, 10000}, {10001, 0}, {50000, 0}};
    for (auto [size, after] : cases) {
        sb.Write(UPDT_UPDATE_LOG, std::string(size, 'x'));
        UPDTTruncateUpdateLog();
        EXPECT_EQ(after, sb.Read(UPDT_UPDATE_LOG).size()) << size;
    }
    unlink(sb.Path(UPDT_UPDATE_LOG).c_str());
    UPDTTruncateUpdateLog();
    EXPECT_FALSE(sb.Exists(UPDT_UPDATE_LOG));
}

// What stands at the log's name and is not a regular file of one name (a link to another file
// of the system, a second name of one, a FIFO) is never written, emptied or waited on: the
// start of a run (emptying an oversize log, then its first line) leaves the other file as it
// was and writes a log of its own.
TEST_F(StatusFiles, TheUpdateLogIsNeverReachedThroughAnotherName)
{
    const std::string other = std::string(20000, 's') + "\n";
    const char *kinds[] = {"link", "second name", "fifo"};
    for (const char *kind : kinds) {
        SCOPED_TRACE(kind);
        unlink(sb.Path(UPDT_UPDATE_LOG).c_str());
        sb.Write("/etc/shadow", other, 0600);
        const std::string log = sb.Path(UPDT_UPDATE_LOG), target = sb.Path("/etc/shadow");
        if (kind == std::string("link"))
            ASSERT_EQ(symlink(target.c_str(), log.c_str()), 0);
        else if (kind == std::string("second name"))
            ASSERT_EQ(link(target.c_str(), log.c_str()), 0);
        else
            ASSERT_EQ(mkfifo(log.c_str(), 0600), 0);
        UPDTTruncateUpdateLog();
        UPDTWriteUpdateLog("Start of the update...");
        EXPECT_EQ(sb.Read("/etc/shadow"), other);
        struct stat st;
        ASSERT_EQ(lstat(log.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_nlink, 1u);
        EXPECT_NE(sb.Read(UPDT_UPDATE_LOG).find("\tStart of the update...\n"), std::string::npos);
    }
}

}  // namespace
