// The file-index queue: records by mode, renames around recycle bins and across shares,
// rebuild records, refused paths and planted links.
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>
#include <fstream>

#include "index/index_int.hpp"
#include "index_fixture.hpp"
#include "planted_others.hpp"
#include "sized_mount.hpp"
#include "platform/clock.h"
#include "velm/ea.h"
#include "velm/fs.h"
#include "vlib/error.h"
#include "vlib/walk.hpp"

namespace {

using velmtest::IndexShares;
using Recs = std::vector<std::string>;
namespace fs = std::filesystem;

const unsigned kFindex = VELM_SHARE_STATUS_FILEINDEX;

class FileIndexQueue : public IndexShares {
protected:
    void SetUp() override
    {
        IndexShares::SetUp();
        if (IsSkipped())
            return;
        AddShare("docs", kFindex);
        AddShare("pics", kFindex);
        AddShare("plain", 0);
    }
    Recs Docs() const { return FileQueue("/volume1/docs"); }
};

TEST_F(FileIndexQueue, EachModeQueuesItsRecordRelativeToTheShare)
{
    struct Case {
        int mode;
        const char *line;
    } cases[] = {{1, "a:sub/x.txt"}, {2, "d:sub/x.txt"}, {3, "A:sub/x.txt"},
                 {5, "U:sub/x.txt"}, {6, "D:sub/x.txt"}};
    Recs want;
    for (const Case &c : cases) {
        VELMFileIndexAdd("/volume1/docs/sub/x.txt", nullptr, c.mode);
        want.push_back(c.line);
    }
    VELMFileIndexAdd("/volume1/docs/sub/x.txt", nullptr, 7);
    VELMFileIndexAdd("/volume1/docs/sub/x.txt", nullptr, 9);
    EXPECT_EQ(want, Docs());
    struct stat st;
    ASSERT_EQ(0, stat(FileQueuePath("/volume1/docs").c_str(), &st));
    EXPECT_EQ(0666u, st.st_mode & 07777);
}

TEST_F(FileIndexQueue, RelativePathsAreMadeAbsolute)
{
    velmtest::ScopedChdir in("/volume1/docs");
    ASSERT_TRUE(in.Ok());
    VELMFileIndexAdd("./dir/f", nullptr, 1);
    VELMFileIndexAdd("g", nullptr, 1);
    EXPECT_EQ((Recs{"a:dir/f", "a:g"}), Docs());
}

TEST_F(FileIndexQueue, RenamesAroundTheRecycleBinAndAcrossShares)
{
    VELMFileIndexAdd("/volume1/docs/#recycle/a.txt", "/volume1/docs/a.txt", 4);
    VELMFileIndexAdd("/volume1/docs/b.txt", "/volume1/docs/#recycle/b.txt", 4);
    VELMFileIndexAdd("/volume1/docs/new", "/volume1/docs/old", 4);
    VELMFileIndexAdd("/volume1/pics/moved", "/volume1/docs/dir/moved", 4);
    VELMFileIndexAdd("/volume1/pics/fromplain", "/volume1/plain/x", 4);
    EXPECT_EQ((Recs{"D:a.txt", "A:b.txt", "N:new:old", "D:dir/moved"}), Docs());
    EXPECT_EQ((Recs{"A:moved", "A:fromplain"}), FileQueue("/volume1/pics"));
    EXPECT_TRUE(FileQueue("/volume1/plain").empty());

    VLIBCErrSet(0);
    VELMFileIndexAdd("/volume1/docs/#recycle/c", "/volume1/docs/#recycle/d", 4);
    EXPECT_EQ(VLIB_ERR_BAD_PARAM, VLIBCErrGet());
    EXPECT_EQ(4u, Docs().size());
}

TEST_F(FileIndexQueue, RecycleBinIsAWholeComponent)
{
    VELMFileIndexAdd("/volume1/docs/#recycle2/x", nullptr, 1);
    EXPECT_EQ((Recs{"a:#recycle2/x"}), Docs());
    for (const char *bin : {"/volume1/docs/#recycle", "/volume1/docs/#recycle/y"}) {
        VLIBCErrSet(0);
        VELMFileIndexAdd(bin, nullptr, 1);
        EXPECT_EQ(VLIB_ERR_BAD_PARAM, VLIBCErrGet()) << bin;
    }
    EXPECT_EQ(1u, Docs().size());
}

TEST_F(FileIndexQueue, RebuildIsQueuedOnceWhileOneWaits)
{
    VELMFileIndexAdd("/volume1/docs", nullptr, 8);
    VELMFileIndexAdd("/volume1/docs/any", nullptr, 8);
    EXPECT_EQ((Recs{"R:"}), Docs());

    // The daemon's working copy holds one already.
    std::ofstream(FileQueuePath("/volume1/pics") + ".tmp") << "a:x\nr:\n";
    VELMFileIndexAdd("/volume1/pics/x", nullptr, 8);
    EXPECT_TRUE(FileQueue("/volume1/pics").empty());
    // The queue is read in blocks: a line ending at a block's end, after lines longer than
    // a block, still counts.
    std::ofstream(FileQueuePath("/volume1/pics") + ".tmp") << "a:" << std::string(20000, 'x') << "\n"
                                                          << std::string(8192 * 3 - 20003 - 2, 'y') << "r:\na:z\n";
    VELMFileIndexAdd("/volume1/pics/x", nullptr, 8);
    EXPECT_TRUE(FileQueue("/volume1/pics").empty());
}

/* A queue others can write may be a sparse file of gigabytes: the test for a waiting rebuild
 * reads its end only, where the records last written stand. */
TEST_F(FileIndexQueue, TheRebuildTestReadsOnlyTheQueuesEnd)
{
    const std::string working = FileQueuePath("/volume1/pics") + ".tmp";
    for (const bool waiting : {true, false}) {
        SCOPED_TRACE(waiting ? "a rebuild at its end" : "none");
        fs::remove(working);
        fs::remove(FileQueuePath("/volume1/pics"));
        const int fd = open(working.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        const std::string end = "a:" + std::string(10000, 'x') + (waiting ? "r:\n" : "\n");
        ASSERT_EQ(0, ftruncate(fd, (off_t)3 << 30));
        ASSERT_EQ((ssize_t)end.size(), pwrite(fd, end.data(), end.size(), (off_t)3 << 30));
        close(fd);
        const auto start = std::chrono::steady_clock::now();
        VELMFileIndexAdd("/volume1/pics/x", nullptr, 8);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
        EXPECT_EQ(waiting ? Recs{} : Recs{"R:"}, FileQueue("/volume1/pics"));
    }
    fs::remove(working);
}

/* A queue that another process keeps growing while the test reads it (holes written far past
 * its end, again and again): the test reads no more than the end the queue had when it began. */
TEST_F(FileIndexQueue, TheRebuildTestEndsWhileTheQueueGrows)
{
    const std::string working = FileQueuePath("/volume1/pics") + ".tmp";
    fs::remove(FileQueuePath("/volume1/pics"));
    const int fd = open(working.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(3, write(fd, "a:x", 3));
    std::atomic<bool> stop{false};
    std::thread grower([&] {
        // For a few seconds at most: then the queue is cut back, which ends any read of it.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(4);
        for (off_t at = (off_t)64 << 20; !stop && std::chrono::steady_clock::now() < until; at += (off_t)64 << 20) {
            if (pwrite(fd, "y", 1, at) != 1)
                break;
            usleep(200);
        }
        EXPECT_EQ(0, ftruncate(fd, 3));
    });
    usleep(20000);
    const auto start = std::chrono::steady_clock::now();
    VELMFileIndexAdd("/volume1/pics/x", nullptr, 8);
    const auto took = std::chrono::steady_clock::now() - start;
    stop = true;
    grower.join();
    close(fd);
    EXPECT_LT(took, std::chrono::seconds(2));
    EXPECT_EQ(Recs{"R:"}, FileQueue("/volume1/pics"));
    fs::remove(working);
}

TEST_F(FileIndexQueue, RefusedCallsQueueNothing)
{
    struct Case {
        const char *what;
        const char *path;
        const char *path2;
        int mode;
        int code;
    } cases[] = {
        {"null path", nullptr, nullptr, 1, VLIB_ERR_BAD_PARAM},
        {"rename without old path", "/volume1/docs/a", nullptr, 4, VLIB_ERR_BAD_PARAM},
        {"line end", "/volume1/docs/a\nR:", nullptr, 1, VLIB_ERR_BAD_PARAM},
        {"line end in old path", "/volume1/docs/a", "/volume1/docs/b\nD:c", 4, VLIB_ERR_BAD_PARAM},
        {"volume only", "/volume1/", nullptr, 1, VLIB_ERR_BAD_PARAM},
        {"not on a volume", "/tmp/x", nullptr, 1, VLIB_ERR_BAD_PARAM},
        {"companion folder", "/volume1/docs/@eaDir/x", nullptr, 1, VLIB_ERR_BAD_PARAM},
        {"the queue itself", "/volume1/docs/VELM@file_index_queue", nullptr, 1, VLIB_ERR_BAD_PARAM},
        {"finder file", "/volume1/docs/d/.DS_Store", nullptr, 1, VLIB_ERR_BAD_PARAM},
        {"no share", "/volume1/nosuch/x", nullptr, 1, VLIB_ERR_BAD_PARAM},
        {"index off", "/volume1/plain/x", nullptr, 1, VELM_ERR_FINDEX_OFF},
    };
    for (const Case &c : cases) {
        VLIBCErrSet(0);
        VELMFileIndexAdd(c.path, c.path2, c.mode);
        EXPECT_EQ(c.code, VLIBCErrGet()) << c.what;
    }
    EXPECT_TRUE(Docs().empty());
    EXPECT_TRUE(FileQueue("/volume1/plain").empty());

    Capabilities("supportphoto=\"yes\"\n");
    VLIBCErrSet(0);
    VELMFileIndexAdd("/volume1/docs/a", nullptr, 1);
    EXPECT_EQ(VELM_ERR_INDEX_UNSUPPORTED, VLIBCErrGet());
    EXPECT_TRUE(Docs().empty());
}

TEST_F(FileIndexQueue, PlantedLinkIsNeitherAppendedToNorChmodded)
{
    Touch("/volume1/victim", "keep\n");
    chmod("/volume1/victim", 0600);
    fs::create_symlink("/volume1/victim", FileQueuePath("/volume1/docs"));
    VELMFileIndexAdd("/volume1/docs/a", nullptr, 1);
    EXPECT_EQ((Recs{"keep"}), Lines("/volume1/victim"));
    struct stat st;
    ASSERT_EQ(0, stat("/volume1/victim", &st));
    EXPECT_EQ(0600u, st.st_mode & 07777);
}

/* Every user of the share may open the queue, so may take its flock: one who holds it costs the
 * record after the wait's limit, never a hang of root. */
TEST_F(FileIndexQueue, AnotherUserHoldingTheQueueLockCostsTheRecordNotAHang)
{
    VELMFileIndexAdd("/volume1/docs/a", nullptr, 1);
    ASSERT_EQ((Recs{"a:a"}), Docs());
    struct RealClockAfter {
        ~RealClockAfter() { PLATClockReal(); }
    } after;
    PLATClockVirtual(1000);
    {
        velmtest::OtherUserFlock other(FileQueuePath("/volume1/docs"));
        ASSERT_TRUE(other.Held());
        velmtest::LogCapture log;
        double t0 = velmtest::MonotonicSeconds();
        VELMFileIndexAdd("/volume1/docs/b", nullptr, 1);
        EXPECT_LT(velmtest::MonotonicSeconds() - t0, 5.0);
        EXPECT_TRUE(log.Contains("held by another process for 30 s")) << log.All();
        EXPECT_EQ((Recs{"a:a"}), Docs());
    }
    VELMFileIndexAdd("/volume1/docs/c", nullptr, 1);
    EXPECT_EQ((Recs{"a:a", "a:c"}), Docs());
}

/* A holder who keeps the queue's lock costs one whole wait, not one for each record: a copy of
 * many files into the share would otherwise wait 30 s per file. Once the lock is taken again,
 * the next holder costs the whole wait again. */
TEST_F(FileIndexQueue, AQueueHeldPastTheLimitCostsTheLaterRecordsOnlyAShortWait)
{
    struct RealClockAfter {
        ~RealClockAfter() { PLATClockReal(); }
    } after;
    VELMFileIndexAdd("/volume1/docs/a", nullptr, 1);
    PLATClockVirtual(1000);
    for (size_t round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        {
            velmtest::OtherUserFlock other(FileQueuePath("/volume1/docs"));
            ASSERT_TRUE(other.Held());
            unsigned long long t0 = PLATPauseTotalMs();
            for (const char *name : {"/volume1/docs/b", "/volume1/docs/c", "/volume1/docs/d", "/volume1/docs/e"})
                VELMFileIndexAdd(name, nullptr, 1);
            unsigned long long waited = PLATPauseTotalMs() - t0;
            EXPECT_GE(waited, 29000u);
            EXPECT_LE(waited, 34000u);
            EXPECT_EQ(Recs(round, "a:a"), Docs());
        }
        VELMFileIndexAdd("/volume1/docs/a", nullptr, 1);
        EXPECT_EQ(Recs(round + 1, "a:a"), Docs());
    }
}

/* The record carries the resolved path: a link whose target holds a line end, or leads into
 * another share, queues nothing anywhere. */
TEST_F(FileIndexQueue, ResolvedPathsThatForgeRecordsOrLeaveTheShareAreRefused)
{
    Touch("/volume1/docs/x\nD:important/f");
    fs::create_symlink("/volume1/docs/x\nD:important", "/volume1/docs/forge");
    Touch("/volume1/pics/private/f");
    fs::create_symlink("/volume1/pics/private", "/volume1/docs/away");
    for (const char *path : {"/volume1/docs/forge", "/volume1/docs/forge/f", "/volume1/docs/away/f"}) {
        VLIBCErrSet(0);
        VELMFileIndexAdd(path, nullptr, 1);
        EXPECT_EQ(VLIB_ERR_BAD_PARAM, VLIBCErrGet()) << path;
    }
    VELMFileIndexAdd("/volume1/docs/b", "/volume1/docs/forge/f", 4);
    EXPECT_TRUE(Docs().empty());
    EXPECT_TRUE(FileQueue("/volume1/pics").empty());
}

/* The queue's folder inside the volume's companion folder is open to everyone: a link
 * planted in its place is refused, and nothing is written where it leads. */
TEST_F(FileIndexQueue, PlantedLinkInPlaceOfTheQueueFolderIsNotFollowed)
{
    fs::create_directories("/volume1/outside");
    const fs::path queueDir = fs::path(FileQueuePath("/volume1/docs")).parent_path();
    fs::remove_all(queueDir);
    fs::create_symlink("/volume1/outside", queueDir);
    VELMFileIndexAdd("/volume1/docs/a", nullptr, 1);
    VELMFileIndexAdd("/volume1/docs", nullptr, 8);
    EXPECT_TRUE(fs::is_empty("/volume1/outside"));
    EXPECT_TRUE(fs::is_symlink(queueDir));
}

TEST_F(FileIndexQueue, ShareIsEnabledFollowsItsBit)
{
    EXPECT_EQ(1, FileIndexShareIsEnabled("/volume1/docs/x"));
    EXPECT_EQ(0, FileIndexShareIsEnabled("/volume1/plain/x"));
    EXPECT_EQ(0, FileIndexShareIsEnabled("/volume1/nosuch/x"));
    EXPECT_EQ(0, FileIndexShareIsEnabled(nullptr));
}

TEST_F(FileIndexQueue, AttributeCodeQueuesThroughTheQueues)
{
    Touch("/volume1/docs/gone.txt", "x");
    VELMEA_INDEX_FLAGS flags = {1, 0};
    VLIBCErrSet(0);
    EXPECT_EQ(0, VELMEARemove("/volume1/docs/gone.txt", FS_TYPE_EXT4, &flags));
    EXPECT_EQ((Recs{"D:gone.txt"}), Docs());
}

/* A disk that fills up in the middle of a record leaves no half of it in the queue: the daemon
 * would read it joined to the next record as one record of a path nobody named. */
TEST(IndexQueueAppend, AShortWriteOnAFullDiskLeavesNoHalfRecord)
{
    velmtest::Sandbox sb;
    sb.Mkdir("/full");
    bool mounted = false;
    bool sized = velmtest::MountSizedTmpfs(sb.Path("/full"), 64, &mounted);
    struct Unmount {
        std::string dir;
        bool on;
        ~Unmount()
        {
            if (on)
                umount2(dir.c_str(), MNT_DETACH);
        }
    } unmount{sb.Path("/full"), mounted};
    if (!sized)
        GTEST_SKIP() << "no sized tmpfs here (a mount namespace is needed)";
    const std::string queue = sb.Path("/full/queue");
    vlib::UniqueFd fd(velm::index::QueueOpen(queue, 0666, 1, false));
    ASSERT_TRUE(fd.Ok());
    const std::string first = std::string(4000, 'a') + "\n";
    ASSERT_EQ(velm::index::QueueAppend(fd.Get(), first), 0);
    // The rest of the file system is taken: the next record fits only in part.
    {
        vlib::UniqueFd filler(open(sb.Path("/full/filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
        std::string block(4096, 'f');
        while (write(filler.Get(), block.data(), block.size()) > 0) {
        }
    }
    EXPECT_EQ(velm::index::QueueAppend(fd.Get(), "A:" + std::string(300, 'x') + "\n"), -1);
    std::string now = velmtest::ReadHostFile(queue);
    EXPECT_EQ(now.substr(0, first.size()), first);
    EXPECT_EQ(now.substr(first.size()), "");
    // Room again: the next record stands on a line of its own.
    fs::remove(sb.Path("/full/filler"));
    ASSERT_EQ(velm::index::QueueAppend(fd.Get(), "a:b\n"), 0);
    now = velmtest::ReadHostFile(queue);
    EXPECT_EQ(now.substr(0, first.size()), first);
    EXPECT_EQ(now.substr(first.size()), "a:b\n");
}

}  // namespace
