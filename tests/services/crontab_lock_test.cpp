// The lock files of the services library's own (the crontab's, the task scheduler's): only
// root may open them, so no other user can take their flock and hold every writer.
#include <errno.h>
#include <signal.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "change_fault.hpp"
#include "files_fork.hpp"
#include "planted.hpp"
#include "sandbox.hpp"
#include "services_int.hpp"
#include "velm/crontab.h"
#include "vlib/changeset.h"

namespace {

/* A child process that takes the crontab's lock, with an alarm a second later: the signal
 * that ended it (SIGALRM while it waited), or 0 when it got the lock and went on. */
int ChildTakingTheLockEndsBy()
{
    pid_t pid = fork();
    if (pid == 0) {
        alarm(1);
        velm::CrontabLock again;
        _exit(again.Held() ? 0 : 1);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

/* A change of the crontab with /etc/other.conf, applied in a child and cut off before it
 * commits: the crontab holds half of it. */
bool CutOffAfterTheCrontab(const velmtest::Sandbox &sb)
{
    pid_t pid = fork();
    if (pid == 0) {
        VLIB_CHANGE_SET *pSet = VLIBCChangeSetBegin(sb.Path(velm::kCrontabJournal).c_str(), 0, 0);
        const std::string half = "half of a change\n";
        bool applied = pSet && VLIBCChangeSetStage(pSet, sb.Path("/etc/other.conf").c_str(), "new\n", 4, -1) == 0 &&
                       VLIBCChangeSetStage(pSet, sb.Path("/etc/crontab").c_str(), half.data(), half.size(), -1) == 0 &&
                       VLIBCChangeSetApply(pSet) == 0;
        _exit(applied ? 0 : 1);  // cut off before it commits
    }
    int status = 0;
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
           sb.Read("/etc/crontab") == "half of a change\n";
}

TEST(CrontabLock, LockFileIsClosedToOthersEvenWhenFoundReadable)
{
    velmtest::Sandbox sb;
    sb.Mkdir("/tmp/lock");
    for (bool left : {false, true}) {
        SCOPED_TRACE(left ? "a readable file left by an older version" : "a new file");
        const std::string lock = sb.Path("/tmp/lock/lock_crontab");
        unlink(lock.c_str());
        if (left)
            sb.Write("/tmp/lock/lock_crontab", "", 0644);
        {
            velm::CrontabLock held;
            ASSERT_TRUE(held.Held());
            struct stat st;
            ASSERT_EQ(lstat(lock.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, 0600u);
            EXPECT_EQ(st.st_uid, 0u);
        }
        // Another user can open it no more, so can hold no flock on it.
        velmtest::PlantAsOther([&] {
            int fd = open(lock.c_str(), O_RDONLY | O_NOFOLLOW);
            return fd < 0 && errno == EACCES;
        });
        velm::CrontabLock again;
        EXPECT_TRUE(again.Held());
    }
}

// A change of the crontab with other files, cut off after it put its crontab in place, is
// put back by the next writer of the crontab before it writes: a roll-back after that
// writer's line would take the line away again. A put-back that fails on its own account (not
// for a journal that cannot be read) finishes nothing: the lock is refused, no writer writes
// over what is left of the change, and the next taker tries again.
TEST(CrontabLock, TheNextWriterFinishesAChangeCutOff)
{
    for (bool firstPutBackFails : {false, true}) {
        SCOPED_TRACE(firstPutBackFails ? "the first put-back fails" : "put back at once");
        velmtest::Sandbox sb;
        sb.Mkdir("/tmp/lock");
        const std::string old = "0\t1\t*\t*\t*\troot\t/usr/bin/other\n";
        sb.Write("/etc/crontab", old, 0644);
        sb.Write("/etc/other.conf", "old\n");
        ASSERT_TRUE(CutOffAfterTheCrontab(sb));
        if (firstPutBackFails) {
            VLIBCErrSet(0);
            {
                // The put-back's rename of the kept copy over the file fails (EIO).
                velmtest::RenameFailsOnce fail(sb.Path("/etc/other.conf"));
                velm::CrontabLock lock;
                EXPECT_TRUE(fail.Hit());
                EXPECT_FALSE(lock.Held());
                EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_LOCK_BUSY);
            }
            EXPECT_EQ(sb.Read("/etc/other.conf"), "new\n") << "not yet put back";
            EXPECT_TRUE(sb.Exists(velm::kCrontabJournal)) << "kept for the put-back to be tried again";
            EXPECT_TRUE(velmtest::LockAvailable(sb.Path("/tmp/lock/lock_crontab"), LOCK_EX)) << "let go";
        }
        VELMSCHEDULE s = {};
        s.weekdayMask = VELM_SCHEDULE_EVERY_DAY;
        s.startHour = s.lastHour = 2;
        snprintf(s.szCommand, sizeof(s.szCommand), "/usr/bin/nightly");
        ASSERT_EQ(VELMScheduleSet(&s, 1), 0);
        EXPECT_EQ(sb.Read("/etc/crontab"), old + "0\t2\t*\t*\t*\troot\t/usr/bin/nightly\n");
        EXPECT_EQ(sb.Read("/etc/other.conf"), "old\n");
        EXPECT_FALSE(sb.Exists(velm::kCrontabJournal));
    }
}

// The holds counted are this process's: a child forked while the lock is held is no holder
// within it. Its own taking waits for the flock (here until its alarm ends it) rather than
// going on as if it held the lock beside its parent.
TEST(CrontabLock, AForkedChildIsNoNestedHolder)
{
    velmtest::Sandbox sb;
    sb.Mkdir("/tmp/lock");
    velm::CrontabLock held;
    ASSERT_TRUE(held.Held());
    EXPECT_EQ(ChildTakingTheLockEndsBy(), SIGALRM) << "the child went on";
}

// Where hard links are not protected another user can name the lock file, whose folder anyone
// may pass through (root makes the name here): the file stays the one its holder holds, and
// the next writer waits for it rather than taking a new one beside it.
TEST(CrontabLock, ASecondNameOfAHeldLockFileLetsNoSecondHolderIn)
{
    velmtest::Sandbox sb;
    sb.Mkdir("/tmp/lock");
    const std::string lock = sb.Path("/tmp/lock/lock_crontab");
    velm::CrontabLock held;
    ASSERT_TRUE(held.Held());
    struct stat made, now;
    ASSERT_EQ(lstat(lock.c_str(), &made), 0);
    ASSERT_EQ(link(lock.c_str(), sb.Path("/tmp/second").c_str()), 0);
    EXPECT_EQ(ChildTakingTheLockEndsBy(), SIGALRM) << "a second holder";
    ASSERT_EQ(lstat(lock.c_str(), &now), 0);
    EXPECT_EQ(now.st_ino, made.st_ino);
    EXPECT_EQ(now.st_nlink, 2u);
}

}  // namespace
