/*
 * Checks the named file locks of vlib: which requests are granted, how long a refused one is
 * retried, and what happens when something foreign lies where a lock file belongs. VLIBCFileLock
 * takes lock bits ORed with a mode in the low four bits: 1 is shared, 2 exclusive and 4
 * non-blocking, so 5 and 6 are the usual requests. Holds are counted per process in
 * gFileLockTable, which outlives a test, so the fixture closes them all at the end. LockHolder
 * plays the competing holder, and LockAvailable asks what a newcomer would get. The second fixture
 * plants hostile files first and checks that nothing outside the lock folder changes.
 */
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <string.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "files_fork.hpp"
#include "openat_hook.hpp"
#include "planted.hpp"
#include "platform/clock.h"
#include "sandbox.hpp"
#include "vlib/error.h"
#include "vlib/filelock.h"
#include "vlib/filelock.hpp"
#include "vlib/walk.hpp"
#include "vlib/lockdir.hpp"

using velmtest::LockAvailable;
using velmtest::LockHolder;
using velmtest::Sandbox;

namespace {

constexpr unsigned kVelminfo = 0x800;
// The tests that look at this lock's count find it in entry 5 of the table.
constexpr unsigned kSmb = 0x40;

// Starts each test with an empty /tmp in its sandbox and ends it with no lock held and the real
// clock running.
class FileLock : public ::testing::Test {
protected:
    void SetUp() override { sb.Mkdir("/tmp"); }
    void TearDown() override
    {
        // The table belongs to the process and not to the sandbox, so a hold left by a failed test
        // would otherwise be counted in the next one.
        VLIBCFileLockCloseAll();
        PLATClockReal();
    }
    std::string LockPath(const char *name) { return sb.Path(std::string("/tmp/lock/") + name); }
    // An exclusive lock is granted only when nobody holds the file in either mode, so this is true
    // only for a lock that is entirely free.
    bool Free(const char *name) { return LockAvailable(LockPath(name), LOCK_EX); }
    // Tells a shared hold from the other two states: a free lock would grant the exclusive
    // request, and an exclusive hold would refuse the shared one.
    bool Shared(const char *name)
    {
        return !LockAvailable(LockPath(name), LOCK_EX) && LockAvailable(LockPath(name), LOCK_SH);
    }
    Sandbox sb;
};

/* Counts the opens of one file through inotify. Opens and closes alternate, so the
 * kernel never merges two events into one. */
class OpenCounter {
public:
    // Non-blocking, so that the read loop in Count ends once the queue is empty and does not wait
    // for another event. The file must already exist, as inotify cannot watch a missing path.
    explicit OpenCounter(const std::string &path) : fd_(inotify_init1(IN_NONBLOCK))
    {
        if (fd_ >= 0)
            inotify_add_watch(fd_, path.c_str(), IN_OPEN | IN_CLOSE_NOWRITE);
    }
    ~OpenCounter()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    // Adds the events queued since the last call to a running total. Without an inotify descriptor
    // it returns -1, which no expected count equals, so a broken setup cannot pass as zero opens.
    int Count()
    {
        // The buffer is read through inotify_event pointers and needs their alignment.
        alignas(struct inotify_event) char buf[4096];
        ssize_t n;
        while ((n = read(fd_, buf, sizeof(buf))) > 0) {
            for (char *p = buf; p < buf + n;) {
                auto *ev = reinterpret_cast<struct inotify_event *>(p);
                if (ev->mask & IN_OPEN)
                    ++opens_;
                // Events vary in length: ev->len bytes of name follow the fixed part, and the next
                // event starts after them.
                p += sizeof(*ev) + ev->len;
            }
        }
        return fd_ >= 0 ? opens_ : -1;
    }

private:
    int fd_;
    int opens_ = 0;
};

// Uses the steady clock, so a change of the system time during the test does not distort the
// result.
double SecondsOf(const std::function<void()> &fn)
{
    auto t0 = std::chrono::steady_clock::now();
    fn();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

TEST_F(FileLock, TableHasOneDistinctBitPerLockAndCheckCreatesEveryFile)
{
    std::set<std::string> paths;
    unsigned all = 0;
    int n = 0;
    // The table ends with an entry whose bit is 0.
    for (const VLIB_FILE_LOCK *e = gFileLockTable; e->bit; ++e, ++n) {
        // Clearing the lowest set bit must leave nothing: 0x800 & 0x7FF is 0, while a two-bit
        // value such as 0x30 & 0x2F would leave 0x20.
        EXPECT_EQ(e->bit & (e->bit - 1), 0u) << e->path;
        EXPECT_EQ(all & e->bit, 0u) << e->path;
        all |= e->bit;
        paths.insert(e->path);
    }
    EXPECT_EQ(n, 28);
    // The 28 distinct bits fill a 32-bit word but for the four low ones, so a new lock has no bit
    // left to take.
    EXPECT_EQ(all, 0xFFFFFFF0u) << "bits 0x1 to 0x8 carry the mode";
    EXPECT_STREQ(gFileLockTable[0].path, "/tmp/lock/lock_velminfo");
    EXPECT_EQ(gFileLockTable[0].bit, kVelminfo);

    ASSERT_EQ(VLIBCFileLockCheckDir(), 0);
    struct stat st;
    // Uses lstat so that a link in place of the folder or a lock file would not pass for the real
    // thing.
    ASSERT_EQ(lstat(sb.Path("/tmp/lock").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    for (const std::string &p : paths) {
        ASSERT_EQ(lstat(sb.Path(p).c_str(), &st), 0) << p;
        EXPECT_TRUE(S_ISREG(st.st_mode)) << p;
        EXPECT_EQ(st.st_size, 0) << p;
    }
}

TEST_F(FileLock, NestedHoldsAreCountedAndTheLastReleaseFrees)
{
    ASSERT_EQ(VLIBCFileLock(kVelminfo | 6, 0), 0);
    // The second request is granted although the first hold is exclusive, because a process does
    // not compete with itself: only the count goes up.
    ASSERT_EQ(VLIBCFileLock(kVelminfo | 6, 0), 0);
    EXPECT_EQ(gFileLockTable[0].refCount, 2);
    // A release names the lock bits alone, without a mode. The first one brings the count from 2
    // to 1 and must leave the file locked.
    ASSERT_EQ(VLIBCFileUnlock(kVelminfo), 0);
    EXPECT_FALSE(Free("lock_velminfo"));
    ASSERT_EQ(VLIBCFileUnlock(kVelminfo), 0);
    EXPECT_TRUE(Free("lock_velminfo"));
    EXPECT_EQ(gFileLockTable[0].fp, nullptr);
    // Neither lock is held here, and the call still reports success, so cleanup code may release
    // without first asking what it holds.
    EXPECT_EQ(VLIBCFileUnlock(kVelminfo | kSmb), 0) << "releasing what is not held";
}

// In the rows, 5 stands for shared and 6 for exclusive. Only shared beside shared is granted; the
// other three pairs contain an exclusive side and fail with 0x0400.
TEST_F(FileLock, ExclusiveHoldersExcludeEveryoneSharedHoldersOnlyWriters)
{
    struct Case {
        unsigned other, mine;
        bool granted;
    } cases[] = {
        {kVelminfo | 5, kVelminfo | 5, true},
        {kVelminfo | 5, kVelminfo | 6, false},
        {kVelminfo | 6, kVelminfo | 5, false},
        {kVelminfo | 6, kVelminfo | 6, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.other << " then " << c.mine);
        LockHolder other(c.other);
        ASSERT_TRUE(other.Held());
        int rc = VLIBCFileLock(c.mine, 0);
        EXPECT_EQ(rc, c.granted ? 0 : -1);
        // A granted lock is given back so that the next row starts without a hold of ours. After a
        // refusal there is nothing to release.
        if (rc == 0)
            VLIBCFileUnlock(kVelminfo);
        else
            EXPECT_EQ(VLIBCErrGet(), 0x0400);
    }
}

// A holder of named locks holds them exclusively for as long as it lives; one that could not
// take them lets go nothing, not even a hold this process has of its own.
TEST_F(FileLock, NamedLocksHoldExclusivelyAndLetGoOnlyWhatTheyTook)
{
    {
        vlib::NamedLocks held(kSmb, 0);
        ASSERT_TRUE(held.Held());
        // Asking for a shared lock is the sharper test here, because a merely shared hold would
        // grant it.
        EXPECT_FALSE(LockAvailable(LockPath("lock_smb"), LOCK_SH)) << "held exclusively";
    }
    EXPECT_TRUE(Free("lock_smb"));
    ASSERT_EQ(VLIBCFileLock(kSmb | VLIB_FILE_LOCK_SH | VLIB_FILE_LOCK_NB, 0), 0);
    {
        vlib::NamedLocks refused(kSmb, 0);  // a shared hold is never raised
        EXPECT_FALSE(refused.Held());
    }
    // The refused object is already destroyed at this point. Had its destructor released the lock
    // bit regardless, the earlier shared hold would be gone.
    EXPECT_TRUE(Shared("lock_smb"));
    ASSERT_EQ(VLIBCFileUnlock(kSmb), 0);
    EXPECT_TRUE(Free("lock_smb"));
}

// Another locker makes the lock file between the look and the make: the file it made is
// opened, the one lock both hold.
TEST_F(FileLock, ALockFileMadeFirstByAnotherIsOpened)
{
    sb.Mkdir("/locks");
    vlib::UniqueFd dir(open(sb.Path("/locks").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(dir.Ok());
    bool cameFirst = false;
    velmtest::gBeforeOpenat = [&](velmtest::OpenatFn real, int at, const char *szName, int flags) {
        // Waits for the exclusive creation, the moment after the file was found missing, and makes
        // the file just before it. The creation then meets an existing file, and LockFileOpenAt
        // has to open that one. The flag cameFirst limits this to one time.
        if ((flags & O_EXCL) && !cameFirst && strcmp(szName, "x.lock") == 0) {
            cameFirst = true;
            // Goes through the real function so that the hook does not call itself.
            int other = real(at, szName, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (other >= 0)
                close(other);
        }
        return 0;
    };
    vlib::UniqueFd fd(vlib::LockFileOpenAt(dir.Get(), "x.lock", O_RDWR | O_CREAT));
    // Removed before the assertions, because the hook refers to local variables and a failed
    // ASSERT leaves the test at once.
    velmtest::gBeforeOpenat = nullptr;
    EXPECT_TRUE(cameFirst) << "the other locker came first";
    ASSERT_TRUE(fd.Ok());
    struct stat opened, there;
    ASSERT_EQ(fstat(fd.Get(), &opened), 0);
    ASSERT_EQ(stat(sb.Path("/locks/x.lock").c_str(), &there), 0);
    // Equal inode numbers in the same folder mean one file. Two lockers on different files would
    // both be granted.
    EXPECT_EQ(opened.st_ino, there.st_ino);
}

// A limit of 1 second gives 1000 / 50 = 20 pauses and one more attempt, 21 in all. As the last
// refused attempt is also followed by a pause, the wait is at least 21 * 50 ms = 1.05 s. A limit
// of 0 means one attempt.
TEST_F(FileLock, BusyLockIsRetriedEvery50msUntilTheTimeLimit)
{
    LockHolder other(kVelminfo | 6);
    ASSERT_TRUE(other.Held());
    struct Case {
        int timeout, attempts;
        double minSeconds;
    } cases[] = {{0, 1, 0.0}, {1, 21, 1.05}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "time limit " << c.timeout);
        // The holder has already created the lock file, so the watch has something to attach to,
        // and its own open came too early to be counted.
        OpenCounter opens(LockPath("lock_velminfo"));
        double t = SecondsOf([&] { EXPECT_EQ(VLIBCFileLock(kVelminfo | 5, c.timeout), -1); });
        EXPECT_EQ(VLIBCErrGet(), 0x0400);
        EXPECT_EQ(opens.Count(), c.attempts) << "one open of the lock file per attempt";
        EXPECT_GE(t, c.minSeconds) << "each attempt is followed by a 50 ms sleep";
    }
    /* Without a time limit there is no sleep at all; the best of a few tries keeps a
     * busy machine from deciding the answer. */
    double best = 1e9;
    for (int i = 0; i < 5; i++)
        best = std::min(best, SecondsOf([] { VLIBCFileLock(kVelminfo | 5, 0); }));
    // The bound lies just below one pause of 50 ms, so a single sleep in every try would fail the
    // test.
    EXPECT_LT(best, 0.045);
}

// The same rule on a long limit: 30000 / 50 + 1 = 601 attempts, and 601 * 50 = 30050 ms of pauses.
// On the virtual clock the pauses are only added up, so the test does not take half a minute.
TEST_F(FileLock, LongTimeLimitRunsItsWholeWaitOnTheClock)
{
    LockHolder other(kVelminfo | 6);
    ASSERT_TRUE(other.Held());
    PLATClockVirtual(0);
    OpenCounter opens(LockPath("lock_velminfo"));
    EXPECT_EQ(VLIBCFileLock(kVelminfo | 5, 30), -1);
    EXPECT_EQ(VLIBCErrGet(), 0x0400);
    EXPECT_EQ(opens.Count(), 601);
    EXPECT_EQ(PLATPauseCount(), 601u) << "a 50 ms pause after every refused attempt";
    EXPECT_EQ(PLATPauseTotalMs(), 30050u);
}

// Mode 6 contains the non-blocking bit, yet the call waits: the time limit works by repeated
// attempts and not by blocking in the kernel.
TEST_F(FileLock, WaitingRequestGetsTheLockOnceItIsReleased)
{
    /* Timed from before the holder starts, so the holder's 300 ms are all inside. */
    auto t0 = std::chrono::steady_clock::now();
    LockHolder other(kVelminfo | 6, 300);
    ASSERT_TRUE(other.Held());
    EXPECT_EQ(VLIBCFileLock(kVelminfo | 6, 3), 0);
    double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_GE(t, 0.3);
    EXPECT_LT(t, 2.5) << "granted soon after the release, not at the end of the limit";
    // The other holder is gone, so a refused shared request shows that the lock is now ours, and
    // exclusively.
    EXPECT_FALSE(LockAvailable(LockPath("lock_velminfo"), LOCK_SH));
}

// One of the two locks is free and the other busy. The request must not keep the free one, or two
// processes asking for overlapping sets could each hold what the other waits for.
TEST_F(FileLock, FailedRequestOfTwoLocksHoldsNeither)
{
    LockHolder other(kSmb | 6);
    ASSERT_TRUE(other.Held());
    EXPECT_EQ(VLIBCFileLock(kVelminfo | kSmb | 6, 0), -1);
    EXPECT_EQ(VLIBCErrGet(), 0x0400);
    EXPECT_TRUE(Free("lock_velminfo"));
    EXPECT_EQ(gFileLockTable[0].fp, nullptr);
    other.Release();
    ASSERT_EQ(VLIBCFileLock(kVelminfo | kSmb | 6, 0), 0);
    EXPECT_FALSE(Free("lock_velminfo"));
    EXPECT_FALSE(Free("lock_smb"));
    EXPECT_EQ(VLIBCFileUnlock(kVelminfo | kSmb), 0);
    EXPECT_TRUE(Free("lock_smb"));
}

// Raising a shared hold is refused at once whatever the time limit is, since waiting could not
// help: the hold in the way is the caller's own. The first two numbers of a row are modes: 1 and 5
// are shared, 2 and 6 exclusive.
TEST_F(FileLock, SharedHoldAskedToBeExclusiveFailsAtOnceAndStaysShared)
{
    struct Case {
        int held, asked, timeout;
    } cases[] = {{5, 6, 0}, {5, 6, 3}, {1, 2, 3}, {5, 2, 0}, {1, 6, 30}};
    // Here the virtual clock serves as a detector: a request that waited would raise the pause
    // count.
    PLATClockVirtual(0);
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.held << " then " << c.asked << " within " << c.timeout);
        ASSERT_EQ(VLIBCFileLock(kSmb | (unsigned)c.held, 0), 0);
        // Held once beforehand, so that the refused request for both locks has something to count
        // up. The count must be back at 1 afterwards, and not at 2 or 0.
        ASSERT_EQ(VLIBCFileLock(kVelminfo | 6, 0), 0);
        unsigned pauses = PLATPauseCount();
        EXPECT_EQ(VLIBCFileLock(kVelminfo | kSmb | (unsigned)c.asked, c.timeout), -1);
        EXPECT_EQ(VLIBCErrGet(), 0x0400);
        EXPECT_EQ(PLATPauseCount(), pauses) << "refused without waiting";
        EXPECT_EQ(gFileLockTable[5].refCount, 1);
        EXPECT_TRUE(Shared("lock_smb")) << "the shared hold stays as it was";
        EXPECT_EQ(gFileLockTable[0].refCount, 1) << "a hold counted by the refused request is given back";
        ASSERT_EQ(VLIBCFileUnlock(kVelminfo | kSmb), 0);
        EXPECT_TRUE(Free("lock_velminfo"));
        EXPECT_TRUE(Free("lock_smb"));
    }
}

// A later, weaker request adds to the count but does not weaken the hold, or the code that took
// the lock first would lose its protection midway.
TEST_F(FileLock, ExclusiveHoldStaysExclusiveUnderASharedRequest)
{
    ASSERT_EQ(VLIBCFileLock(kVelminfo | 6, 0), 0);
    ASSERT_EQ(VLIBCFileLock(kVelminfo | 5, 0), 0);
    EXPECT_EQ(gFileLockTable[0].refCount, 2);
    EXPECT_FALSE(LockAvailable(LockPath("lock_velminfo"), LOCK_SH));
}

// With flock, a hold belongs to the open file, which parent and child share after a fork. Closing
// the child's descriptor leaves it in place, but an explicit unlock in the child would release it
// for the parent too.
TEST_F(FileLock, ChildThatClosesAllKeepsTheParentsHold)
{
    ASSERT_EQ(VLIBCFileLock(kVelminfo | 6, 0), 0);
    pid_t pid = velmtest::ForkRun([] {
        /* ForkRun has already closed the inherited lock files. */
        int again = VLIBCFileLock(kVelminfo | 6, 0);
        // A count of 0 shows that the child did not inherit the parent's bookkeeping, and the -1
        // that it competes like any other process. The verdict travels back as the exit status.
        return again == -1 && gFileLockTable[0].refCount == 0 ? 0 : 1;
    });
    EXPECT_EQ(velmtest::WaitChild(pid), 0);
    EXPECT_FALSE(Free("lock_velminfo")) << "the child's exit must not release our lock";
    EXPECT_EQ(VLIBCFileLockCloseAll(), 0);
    EXPECT_TRUE(Free("lock_velminfo"));
    EXPECT_EQ(gFileLockTable[0].refCount, 0);
}

TEST_F(FileLock, RequestWithoutSharedOrExclusiveModeIsRefused)
{
    // These four values set neither 1 nor 2, so they do not say which kind of lock is wanted. The
    // request is refused before a file is opened.
    for (unsigned mode : {0u, 4u, 8u, 12u}) {
        EXPECT_EQ(VLIBCFileLock(kVelminfo | mode, 0), -1) << mode;
        EXPECT_EQ(VLIBCErrGet(), 0x0D00);
    }
    EXPECT_EQ(gFileLockTable[0].fp, nullptr);
}

/* Root's file is taken for the lock file whatever its names only where no one else could put
 * it: in a folder only root may write. */
TEST_F(FileLock, ALockFileIsKeptOnlyInAFolderOnlyRootMayWrite)
{
    sb.Write("/locks/lock_x", "", 0600);
    vlib::UniqueFd dir(open(sb.Path("/locks").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // Covers a folder writable by everyone, where the sticky bit does not help, and one writable
    // by its group only.
    for (mode_t mode : {01777, 0775}) {
        ASSERT_EQ(chmod(sb.Path("/locks").c_str(), mode), 0);
        EXPECT_EQ(vlib::LockFileOpenAt(dir.Get(), "lock_x", O_RDONLY | O_CREAT), -1) << mode;
        EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_ACCESS);
    }
    ASSERT_EQ(chmod(sb.Path("/locks").c_str(), 0755), 0);
    // Now the same file is accepted. Without O_CREAT the call can only have opened the one that
    // was there.
    EXPECT_TRUE(vlib::UniqueFd(vlib::LockFileOpenAt(dir.Get(), "lock_x", O_RDONLY)).Ok());
}

/* Whatever another user left at /tmp/lock or in it is set aside: the lock is taken on a
 * folder and a file of this system, never through a link, never waiting on a FIFO, and
 * nothing outside changes. */
class FileLockPlanted : public FileLock {
protected:
    void SetUp() override
    {
        FileLock::SetUp();
        // As on a real system, everyone may create names in /tmp, which is what lets the other
        // user plant things there.
        ASSERT_EQ(chmod(sb.Path("/tmp").c_str(), 01777), 0);
        sb.Write("/elsewhere/secret", "secret\n", 0600);
        // The state from before the test, against which the later checks compare the file.
        outside = velmtest::StateOf(sb.Path("/elsewhere/secret"));
    }
    // Takes and releases the lock, then checks that the folder and the file belong to root with
    // modes 0755 and 0600, and that the file outside is untouched. The parameter names is the
    // expected number of hard links, 2 where a file with a second name is kept.
    void ExpectLockOfOurs(nlink_t names = 1)
    {
        double t = SecondsOf([] { EXPECT_EQ(VLIBCFileLock(kVelminfo | 6, 0), 0); });
        // Opening a planted FIFO could block until someone opens its other end, so the time shows
        // that the lock did not wait on one.
        EXPECT_LT(t, 2.0);
        EXPECT_FALSE(Free("lock_velminfo"));
        EXPECT_EQ(VLIBCFileUnlock(kVelminfo), 0);
        struct stat st;
        ASSERT_EQ(lstat(sb.Path("/tmp/lock").c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode) && st.st_uid == 0 && (st.st_mode & 07777) == 0755);
        ASSERT_EQ(lstat(LockPath("lock_velminfo").c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode) && st.st_uid == 0 && st.st_nlink == names && (st.st_mode & 07777) == 0600);
        EXPECT_EQ(velmtest::StateOf(sb.Path("/elsewhere/secret")), outside);
        EXPECT_EQ(sb.List("/elsewhere"), std::vector<std::string>{"secret"});
    }
    velmtest::HostFileState outside;
};

TEST_F(FileLockPlanted, AnythingPlantedAtTheFolderIsSetAside)
{
    const std::string lock = sb.Path("/tmp/lock");
    struct Case {
        const char *what;
        std::function<void()> plant;
    } cases[] = {
        {"a link in place of the folder",
         [&] { velmtest::PlantAsOther([&] { return symlink(sb.Path("/elsewhere").c_str(), lock.c_str()) == 0; }); }},
        {"another user's folder holding a FIFO",
         [&] {
             velmtest::PlantAsOther([&] {
                 return mkdir(lock.c_str(), 0777) == 0 && mkfifo(LockPath("lock_velminfo").c_str(), 0666) == 0;
             });
         }},
        {"root's folder that others can write",
         [&] {
             ASSERT_EQ(mkdir(lock.c_str(), 0777), 0);
             // The umask takes bits away from the mode given to mkdir, so the write permission for
             // others has to be set separately.
             ASSERT_EQ(chmod(lock.c_str(), 0777), 0);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Removes a link itself and not what it points to, so /elsewhere survives the first case.
        std::filesystem::remove_all(lock);
        c.plant();
        velmtest::LogCapture log;
        ExpectLockOfOurs();
        EXPECT_TRUE(log.Contains("set aside")) << log.All();
    }
}

TEST_F(FileLockPlanted, AnythingLeftInPlaceOfALockFileIsSetAsideButRootsOwnFileIsKept)
{
    // Root's regular file may be the lock file an older run made and still holds, whatever
    // its mode or names: it is kept (closed to others on its descriptor), never replaced.
    for (const velmtest::HostilePlant &p : velmtest::kHostilePlants) {
        SCOPED_TRACE(p.name);
        const std::string name = p.name;
        // These two plants are regular files of root and stay in place. The others must be
        // replaced.
        const bool roots = name == "HardLinkToRootsFile" || name == "RootsFileOthersCanWrite";
        std::filesystem::remove_all(sb.Path("/tmp/lock"));
        // Left there while the folder was open to everyone; it is closed now.
        sb.Mkdir("/tmp/lock");
        ASSERT_EQ(chmod(sb.Path("/tmp/lock").c_str(), 0777), 0);
        p.plant(LockPath("lock_velminfo"), sb.Path("/elsewhere/secret"), "");
        // Closed again so that the folder itself is acceptable. Otherwise it would be set aside as
        // a whole and the check of the single file would not be reached.
        ASSERT_EQ(chmod(sb.Path("/tmp/lock").c_str(), 0755), 0);
        // What was planted, held by a descriptor: gone from its name once set aside.
        int planted = open(LockPath("lock_velminfo").c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        ASSERT_GE(planted, 0);
        velmtest::LogCapture log;
        ExpectLockOfOurs(name == "HardLinkToRootsFile" ? 2 : 1);
        struct stat was, now;
        ASSERT_EQ(fstat(planted, &was), 0);
        close(planted);
        ASSERT_EQ(lstat(LockPath("lock_velminfo").c_str(), &now), 0);
        EXPECT_EQ(was.st_nlink > 0 && was.st_ino == now.st_ino, roots);
        EXPECT_EQ(log.Contains("set aside"), !roots) << log.All();
    }
}

TEST_F(FileLockPlanted, ASecondNameOfAHeldLockFileNeverLetsASecondHolderIn)
{
    // Where hard links are not protected, another user can name a lock file of a folder
    // that others may pass through; root makes the name here.
    ASSERT_EQ(VLIBCFileLockCheckDir(), 0);
    struct stat made;
    ASSERT_EQ(lstat(LockPath("lock_velminfo").c_str(), &made), 0);
    velmtest::LockHolder holder(kVelminfo | 6);
    ASSERT_TRUE(holder.Held());
    ASSERT_EQ(link(LockPath("lock_velminfo").c_str(), sb.Path("/tmp/second").c_str()), 0);
    for (const char *what : {"the check of the folder", "a lock"}) {
        SCOPED_TRACE(what);
        // The branch is chosen by the first letter of the text, so rewording the two strings can
        // change what is tested.
        if (what[0] == 't')
            EXPECT_EQ(VLIBCFileLockCheckDir(), 0);
        else
            EXPECT_EQ(VLIBCFileLock(kVelminfo | 6, 0), -1) << "the holder still holds it";
        struct stat now;
        ASSERT_EQ(lstat(LockPath("lock_velminfo").c_str(), &now), 0);
        // Replacing the file because of its second name would give newcomers a fresh, unlocked
        // one, while the holder still has its lock on the old file.
        EXPECT_EQ(now.st_ino, made.st_ino);
        EXPECT_EQ(now.st_nlink, 2u);
    }
    holder.Release();
    // The second name alone is no reason to refuse: once the holder is gone, the lock is granted
    // on the same file.
    EXPECT_EQ(VLIBCFileLock(kVelminfo | 6, 0), 0);
    EXPECT_EQ(VLIBCFileUnlock(kVelminfo), 0);

    // One that is more open could be closed only by changing what its other name stands for.
    ASSERT_EQ(chmod(LockPath("lock_velminfo").c_str(), 0644), 0);
    EXPECT_EQ(VLIBCFileLock(kVelminfo | 6, 0), -1);
    EXPECT_EQ(VLIBCErrGet(), 0x0900);
    struct stat now;
    ASSERT_EQ(lstat(sb.Path("/tmp/second").c_str(), &now), 0);
    EXPECT_EQ(now.st_ino, made.st_ino);
    // The request above was refused and the mode left alone, since a chmod would have reached the
    // file under its other name as well.
    EXPECT_EQ(now.st_mode & 07777, 0644u);
}

// The other user's folder and a link to /elsewhere change places while the locks are taken. A
// check of the path followed by a separate use of it could be caught between the two, so the 20
// rounds must all succeed and leave nothing outside.
TEST_F(FileLockPlanted, AFolderSwappedForALinkInALoopNeverLeadsOutside)
{
    velmtest::PlantAsOther([&] { return mkdir(sb.Path("/tmp/lock").c_str(), 0777) == 0; });
    velmtest::SwapLoop swap(sb.Path("/tmp/lock"), sb.Path("/elsewhere"));
    for (int i = 0; i < 20; ++i) {
        ASSERT_EQ(VLIBCFileLock(kVelminfo | 6, 0), 0) << i;
        ASSERT_EQ(VLIBCFileUnlock(kVelminfo), 0);
    }
    // Makes sure that swaps really happened, as the test would otherwise pass without a race.
    EXPECT_GT(swap.Swaps(), 0);
    EXPECT_EQ(velmtest::StateOf(sb.Path("/elsewhere/secret")), outside);
    EXPECT_EQ(sb.List("/elsewhere"), std::vector<std::string>{"secret"});
}

TEST_F(FileLockPlanted, AnotherUserCannotHoldALockFileOpen)
{
    // A lock file left more open by an earlier run is closed on the same file, so that a
    // holder of it (root's own) keeps its hold.
    sb.Mkdir("/tmp/lock");
    // Mode 0644 would let another user open the file for reading, which is enough to take a flock
    // on it.
    sb.Write("/tmp/lock/lock_pw", "", 0644);
    struct stat before;
    ASSERT_EQ(lstat(LockPath("lock_pw").c_str(), &before), 0);
    ASSERT_EQ(VLIBCFileLockCheckDir(), 0);
    for (const VLIB_FILE_LOCK *e = gFileLockTable; e->bit; ++e) {
        struct stat st;
        ASSERT_EQ(lstat(sb.Path(e->path).c_str(), &st), 0) << e->path;
        EXPECT_EQ(st.st_mode & 07777, 0600u) << e->path;
    }
    struct stat after;
    ASSERT_EQ(lstat(LockPath("lock_pw").c_str(), &after), 0);
    // The mode was tightened on the existing file. A replacement would have cut off a holder of
    // the old one.
    EXPECT_EQ(after.st_ino, before.st_ino);

    velmtest::OtherHoldsLock other(LockPath("lock_pw"), LOCK_EX);
    EXPECT_FALSE(other.Held());
    // The other user fails at opening the file and never gets as far as asking for the lock.
    EXPECT_EQ(other.Error(), EACCES);
    // 0x16 is lock bit 0x10 with mode 6, exclusive and non-blocking. A foreign holder would make
    // the call use up its limit of 2 seconds.
    double t = SecondsOf([] { EXPECT_EQ(VLIBCFileLock(0x16, 2), 0); });
    EXPECT_LT(t, 0.5) << "no one else held it";
    EXPECT_EQ(VLIBCFileUnlock(0x10), 0);
    EXPECT_EQ(velmtest::StateOf(sb.Path("/elsewhere/secret")), outside);
}

TEST_F(FileLockPlanted, AFolderIsSetAsideUnderANameNoOneCouldPlant)
{
    // Every name the set-aside once took for this process (name.aside.<pid>.0 to .15) is
    // taken by another user beforehand, while the folder was open to everyone.
    sb.Mkdir("/tmp/lock");
    ASSERT_EQ(chmod(sb.Path("/tmp/lock").c_str(), 0777), 0);
    const std::string at = LockPath("lock_velminfo");
    velmtest::PlantAsOther([&] {
        // A directory in place of the lock file cannot be opened as one, so it has to be moved
        // away under a new name.
        bool ok = mkdir(at.c_str(), 0777) == 0;
        for (int i = 0; ok && i < 16; ++i)
            ok = mkdir((at + ".aside." + std::to_string(getppid()) + "." + std::to_string(i)).c_str(), 0777) == 0;
        // The planting runs in a child process, so getppid gives the number of the test process,
        // the one that does the setting aside.
        return ok;
    });
    ASSERT_EQ(chmod(sb.Path("/tmp/lock").c_str(), 0755), 0);
    velmtest::LogCapture log;
    EXPECT_EQ(VLIBCFileLock(kVelminfo | 6, 0), 0) << log.All();
    EXPECT_EQ(VLIBCFileUnlock(kVelminfo), 0);
    EXPECT_TRUE(log.Contains("set aside")) << log.All();
    int random = 0;
    for (const std::string &name : sb.List("/tmp/lock")) {
        // The prefix is 20 characters long, so the search for another dot starts right behind it.
        // The planted names go on with a number, a dot and a second number and are skipped; a
        // random name has no further dot.
        if (name.rfind("lock_velminfo.aside.", 0) == 0 && name.find('.', 20) == std::string::npos)
            ++random;
    }
    EXPECT_EQ(random, 1) << "one folder moved to a random name";
}
