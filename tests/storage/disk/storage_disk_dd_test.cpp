// Running disk copies: their status files, with live and ended copying processes.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "disk_fixture.hpp"
#include "velm/disk.h"

namespace {

// A child that runs until it is killed; reaped when the holder goes.
struct LiveChild {
    pid_t pid = fork();
    LiveChild()
    {
        if (pid == 0) {
            for (;;)
                pause();
        }
    }
    ~LiveChild()
    {
        if (pid > 0 && !reaped) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    // The signal that ended the child, waiting for it; 0 when it ended otherwise.
    int EndSignal()
    {
        int status = 0;
        reaped = waitpid(pid, &status, 0) == pid;
        return reaped && WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    }
    bool reaped = false;
};

// The number of a process that has ended and been reaped.
pid_t EndedPid()
{
    pid_t pid = fork();
    if (pid == 0)
        _exit(0);
    waitpid(pid, nullptr, 0);
    return pid;
}

class DiskDd : public disktest::DiskTest {
protected:
    std::string Status(const std::string &disk, pid_t pid) const
    {
        return "/tmp/velmdd." + disk + "." + std::to_string(pid);
    }
};

TEST_F(DiskDd, ProgressOfTheLiveCopyEndedOnesRemoved)
{
    // The files are met in name order, so the ended copy is forked first; when the pid
    // counter passes a power of ten in between, its longer-numbered twin sorts first, and
    // the pair is made again.
    pid_t endedPid = 0;
    std::unique_ptr<LiveChild> child;
    for (int i = 0; i < 50; ++i) {
        endedPid = EndedPid();
        child = std::make_unique<LiveChild>();
        if (std::to_string(endedPid) < std::to_string(child->pid))
            break;
        child.reset();
    }
    ASSERT_TRUE(child);
    LiveChild &live = *child;
    ASSERT_GT(live.pid, 0);
    std::string ended = Status("sdb", endedPid);
    sb.Write(ended, "1/2\n");
    sb.Write(Status("sdb", live.pid), "3145728/10485760\n");
    sb.Write(Status("sdc", live.pid), "1048576/1048576\n");
    uint64_t done = 0, total = 0;
    ASSERT_EQ(VELMDiskDdStatusGet("/dev/sdb", &done, &total), 0);
    EXPECT_EQ(done, 3u);
    EXPECT_EQ(total, 10u);
    EXPECT_FALSE(sb.Exists(ended));
    EXPECT_TRUE(sb.Exists(Status("sdb", live.pid)));
    ASSERT_EQ(VELMDiskDdStatusGet("sdc", &done, &total), 0);
    EXPECT_EQ(done, 1u);
}

TEST_F(DiskDd, NoCopyLeavesTheOutputsAndBadLinesFail)
{
    uint64_t done = 7, total = 8;
    sb.Mkdir("/tmp");
    EXPECT_EQ(VELMDiskDdStatusGet("sdb", &done, &total), 0);
    EXPECT_EQ(done, 7u);
    EXPECT_EQ(total, 8u);
    LiveChild live;
    for (const char *line : {"", "12\n", "12/abc\n", "x/1\n"}) {
        sb.Write(Status("sdb", live.pid), line);
        EXPECT_EQ(VELMDiskDdStatusGet("sdb", &done, &total), -1) << line;
    }
    EXPECT_EQ(done, 7u);
    EXPECT_EQ(VELMDiskDdStatusGet(nullptr, &done, &total), -1);
    EXPECT_EQ(VELMDiskDdStatusGet("sdb", nullptr, &total), -1);
    EXPECT_EQ(VELMDiskDdStatusGet("sdb", &done, nullptr), -1);
}

TEST_F(DiskDd, CancelKillsTheCopyingProcess)
{
    LiveChild live;
    sb.Write(Status("sdb", EndedPid()), "1/2\n");
    sb.Write(Status("sdb", live.pid), "1/2\n");
    ASSERT_EQ(VELMDiskDdCancel("sdb"), 0);
    EXPECT_EQ(live.EndSignal(), SIGKILL);
    EXPECT_EQ(VELMDiskDdCancel("sdb"), 0);  // nothing runs any more
    EXPECT_EQ(VELMDiskDdCancel("sdc"), 0);
    velmtest::LogCapture log;
    EXPECT_EQ(VELMDiskDdCancel(nullptr), -1);
    EXPECT_TRUE(log.Contains("Bad parameters"));
}

TEST_F(DiskDd, PlantedStatusFilesNameNoProcess)
{
    LiveChild live;
    const std::string pid = std::to_string(live.pid);
    sb.Write("/tmp/velmdd.sdb.1", "1/2\n");                 // init
    sb.Write("/tmp/velmdd.sdb." + pid + "x", "1/2\n");       // not a whole number
    sb.Write("/tmp/velmdd.sdb.-" + pid, "1/2\n");
    sb.Write("/tmp/velmdd.sdb.0" + pid + "0000000000", "1/2\n");  // beyond any process number
    sb.Write("/tmp/other", "1/2\n");
    ASSERT_EQ(symlink(sb.Path("/tmp/other").c_str(), sb.Path(Status("sdb", live.pid)).c_str()), 0);
    sb.Write(Status("sdc", live.pid), "1/2\n");
    ASSERT_EQ(chown(sb.Path(Status("sdc", live.pid)).c_str(), 65534, 65534), 0);  // not the superuser's
    sb.Mkdir(Status("sdd", live.pid));

    uint64_t done = 7, total = 8;
    for (const char *disk : {"sdb", "sdc", "sdd", "sd*"}) {
        EXPECT_EQ(VELMDiskDdCancel(disk), 0) << disk;
        EXPECT_EQ(VELMDiskDdStatusGet(disk, &done, &total), 0) << disk;
    }
    EXPECT_EQ(done, 7u);
    EXPECT_EQ(kill(live.pid, 0), 0);  // still running
    auto left = sb.List("/tmp");
    std::erase(left, ".velm.made");  // the makers' records of the sandbox's own files
    EXPECT_EQ(left.size(), 8u);  // every planted file left in place
}

}  // namespace
