// Space action locks: real SysV semaphore sets, held and contended by forked processes, and
// the family's working folder.
#include <errno.h>
#include <gtest/gtest.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "planted.hpp"
#include "platform/clock.h"
#include "planted_others.hpp"
#include "sandbox.hpp"
#include "space_lock_keys.hpp"
#include "velm/space.h"
#include "velm/space_meta.h"
#include "vlib/error.h"

using velmtest::MonotonicSeconds;
using velmtest::Sandbox;

namespace {

const struct {
    int bit;
    const char *file;
} kLocks[] = {
    {1, "action_batch.lock"},
    {128, "action_service.lock"},
    {2, "action_lvm_vg.lock"},
    {4, "action_iscsi_progress.lock"},
    {8, "action_iscsi_lun_conf.lock"},
    {16, "action_iscsi_trg_conf.lock"},
    {32, "action_iscsi_mapping_conf.lock"},
    {64, "action_iscsi_acl_conf.lock"},
    {256, "action_lunbkpfile_conf.lock"},
    {512, "action_iscsi_family_conf.lock"},
    {1024, "action_iscsi_snapshot_progress.lock"},
};

class SpaceLock : public ::testing::Test {
protected:
    ~SpaceLock() override
    {
        PLATClockReal();
        velmtest::SpaceLockSetsRemove(sb);
    }

    std::string LockPath(const char *file) const { return sb.Path("/tmp/space/lock/") + file; }
    int SetOf(const char *file) const
    {
        key_t key = ftok(LockPath(file).c_str(), 0);
        return key == -1 ? -1 : semget(key, 1, 0);
    }

    /* A child that takes the lock, reports it on a pipe, then waits to be told to end
     * (without unlocking). */
    pid_t Holder(int bit, int &goFd)
    {
        int ready[2], go[2];
        EXPECT_EQ(pipe(ready), 0);
        EXPECT_EQ(pipe(go), 0);
        pid_t pid = fork();
        if (pid == 0) {
            close(ready[0]);
            close(go[1]);
            char c = VELMSpaceLock(bit, 0) >= 0 ? 'y' : 'n';
            (void)!write(ready[1], &c, 1);
            (void)!read(go[0], &c, 1);
            _exit(0);
        }
        close(ready[1]);
        close(go[0]);
        char c = 0;
        EXPECT_EQ(read(ready[0], &c, 1), 1);
        EXPECT_EQ(c, 'y');
        close(ready[0]);
        goFd = go[1];
        return pid;
    }

    /* The service lock taken at once on a set of root's own made in place of the planted one,
     * the log saying why: its id. */
    int TakenOnANewSet(int planted, const char *szWhy) const
    {
        velmtest::LogCapture log;
        double t0 = MonotonicSeconds();
        int id = VELMSpaceLock(SPACE_LOCK_SERVICE, 2);
        EXPECT_LT(MonotonicSeconds() - t0, 1.0);
        EXPECT_NE(id, planted);
        EXPECT_TRUE(velmtest::SemSetGone(planted));
        EXPECT_TRUE(id >= 0 && velmtest::SemSetRootsOwn(id));
        EXPECT_TRUE(log.Contains(szWhy)) << log.All();
        return id;
    }

    static void End(pid_t pid, int goFd)
    {
        close(goFd);
        int status = 0;
        waitpid(pid, &status, 0);
    }

    Sandbox sb;
};

TEST_F(SpaceLock, BitsOutsideTheTableAreRefused)
{
    for (int bit : {0, 3, 2048, -1}) {
        VLIBCErrSet(0);
        EXPECT_EQ(VELMSpaceLock(bit, 0), -1) << bit;
        EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM) << bit;
    }
    // The folder is made all the same, but no lock file in it.
    struct stat st;
    ASSERT_EQ(stat(sb.Path("/tmp/space/lock").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_TRUE(sb.List("/tmp/space/lock").empty());
}

TEST_F(SpaceLock, LockFileAndSetAreMadePrivate)
{
    int id = VELMSpaceLock(SPACE_LOCK_ISCSI_ACL_CONF, 0);
    ASSERT_GE(id, 0);
    struct stat st;
    ASSERT_EQ(lstat(LockPath("action_iscsi_acl_conf.lock").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(st.st_size, 0);
    struct semid_ds ds;
    ASSERT_EQ(semctl(id, 0, IPC_STAT, &ds), 0);
    EXPECT_EQ(ds.sem_perm.mode & 0777, 0600u);
    VELMSpaceUnlock(id);
}

TEST_F(SpaceLock, EachBitHasItsOwnFileAndSet)
{
    ASSERT_TRUE(velmtest::SpaceLockFilesReserve(sb));
    std::vector<int> ids;
    for (const auto &l : kLocks) {
        int id = VELMSpaceLock(l.bit, 0);
        ASSERT_GE(id, 0) << l.file;
        EXPECT_EQ(id, SetOf(l.file));
        EXPECT_EQ(semctl(id, 0, GETVAL), 0) << "held";
        ids.push_back(id);
    }
    for (size_t i = 0; i < ids.size(); ++i)
        for (size_t j = i + 1; j < ids.size(); ++j)
            EXPECT_NE(ids[i], ids[j]);
    for (int id : ids) {
        VELMSpaceUnlock(id);
        EXPECT_EQ(semctl(id, 0, GETVAL), 1) << "free";
    }
}

TEST_F(SpaceLock, HeldLockIsNotTakenAgainAndUnlockFreesIt)
{
    ASSERT_TRUE(velmtest::SpaceLockFilesReserve(sb));
    int id = VELMSpaceLock(SPACE_LOCK_LVM_VG, 0);
    ASSERT_GE(id, 0);
    // Nothing counts re-entry: the holder waits for itself.
    VLIBCErrSet(0);
    EXPECT_EQ(VELMSpaceLock(SPACE_LOCK_LVM_VG, 0), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_TIMEOUT);
    // Another lock is independent.
    int other = VELMSpaceLock(SPACE_LOCK_BATCH, 0);
    EXPECT_GE(other, 0);
    VELMSpaceUnlock(other);
    VELMSpaceUnlock(id);
    int again = VELMSpaceLock(SPACE_LOCK_LVM_VG, 0);
    EXPECT_EQ(again, id);
    VELMSpaceUnlock(again);
}

TEST_F(SpaceLock, AnotherProcessHoldingMakesTheWaitTimeOut)
{
    ASSERT_TRUE(velmtest::SpaceLockFilesReserve(sb));
    int go = -1;
    pid_t pid = Holder(SPACE_LOCK_LVM_VG, go);
    double t0 = MonotonicSeconds();
    VLIBCErrSet(0);
    EXPECT_EQ(VELMSpaceLock(SPACE_LOCK_LVM_VG, 0), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_TIMEOUT);
    EXPECT_LT(MonotonicSeconds() - t0, 1.0) << "0 tries once";
    t0 = MonotonicSeconds();
    VLIBCErrSet(0);
    // The kernel's own timed wait (no clock of ours to run ahead): one second shows it.
    EXPECT_EQ(VELMSpaceLock(SPACE_LOCK_LVM_VG, 1), -1);
    double waited = MonotonicSeconds() - t0;
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_TIMEOUT);
    EXPECT_GE(waited, 0.95);
    EXPECT_LT(waited, 6.0);
    End(pid, go);
}

TEST_F(SpaceLock, HolderThatEndsWithoutUnlockFreesTheLock)
{
    ASSERT_TRUE(velmtest::SpaceLockFilesReserve(sb));
    int go = -1;
    pid_t pid = Holder(SPACE_LOCK_ISCSI_LUN_CONF, go);
    int id = SetOf("action_iscsi_lun_conf.lock");
    ASSERT_GE(id, 0);
    EXPECT_EQ(semctl(id, 0, GETVAL), 0);
    End(pid, go);
    EXPECT_EQ(semctl(id, 0, GETVAL), 1);
    int mine = VELMSpaceLock(SPACE_LOCK_ISCSI_LUN_CONF, 0);
    EXPECT_EQ(mine, id);
    VELMSpaceUnlock(mine);
}

TEST_F(SpaceLock, WaiterWithoutLimitGetsTheLockWhenFreed)
{
    ASSERT_TRUE(velmtest::SpaceLockFilesReserve(sb));
    int go = -1;
    pid_t pid = Holder(SPACE_LOCK_BATCH, go);
    pid_t waiter = fork();
    if (waiter == 0) {
        close(go);
        int id = VELMSpaceLock(SPACE_LOCK_BATCH, -1);
        _exit(id >= 0 ? 0 : 1);
    }
    usleep(200 * 1000);
    int status = -1;
    EXPECT_EQ(waitpid(waiter, &status, WNOHANG), 0) << "still waiting";
    End(pid, go);
    ASSERT_EQ(waitpid(waiter, &status, 0), waiter);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(SpaceLock, ASecondNameOfAHeldLockFileLetsNoSecondHolderIn)
{
    // Where hard links are not protected another user can name a lock file of the folder,
    // which anyone may pass through (root makes the name here): the file, and so the key of
    // its set, stays the one the holder holds.
    ASSERT_TRUE(velmtest::SpaceLockFilesReserve(sb));
    int go = -1;
    pid_t pid = Holder(SPACE_LOCK_LVM_VG, go);
    struct stat held, now;
    ASSERT_EQ(lstat(LockPath("action_lvm_vg.lock").c_str(), &held), 0);
    ASSERT_EQ(link(LockPath("action_lvm_vg.lock").c_str(), sb.Path("/tmp/second").c_str()), 0);
    VLIBCErrSet(0);
    EXPECT_EQ(VELMSpaceLock(SPACE_LOCK_LVM_VG, 0), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_TIMEOUT);
    ASSERT_EQ(lstat(LockPath("action_lvm_vg.lock").c_str(), &now), 0);
    EXPECT_EQ(now.st_ino, held.st_ino);
    End(pid, go);
}

TEST_F(SpaceLock, LinkInPlaceOfTheLockFileIsSetAside)
{
    ASSERT_TRUE(velmtest::SpaceLockFilesReserve(sb));
    // A link in place of the lock file is never followed: it is set aside for a file of ours.
    ASSERT_EQ(unlink(LockPath("action_batch.lock").c_str()), 0);
    std::string target = sb.Path("/tmp/target");
    ASSERT_EQ(symlink(target.c_str(), LockPath("action_batch.lock").c_str()), 0);
    int batch = VELMSpaceLock(SPACE_LOCK_BATCH, 0);
    EXPECT_GE(batch, 0);
    VELMSpaceUnlock(batch);
    EXPECT_FALSE(sb.Exists("/tmp/target"));
    struct stat st;
    ASSERT_EQ(lstat(LockPath("action_batch.lock").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode) && st.st_uid == 0);
}

/* A set at the lock's key that another user made (even one handed to root: its creator keeps
 * every right over it) or that others may use is never taken: it could be held for ever,
 * raised so that two holders enter together, or removed under a holder. It is removed and
 * root's own made in its place, at once. */
TEST_F(SpaceLock, SetAnotherUserMadeOrMayUseIsReplacedByRootsOwn)
{
    ASSERT_TRUE(velmtest::SpaceLockFilesReserve(sb));
    key_t key = ftok(LockPath("action_service.lock").c_str(), 0);
    ASSERT_NE(key, -1);
    for (const velmtest::PlantedSemSet &kind : velmtest::kPlantedSemSets) {
        SCOPED_TRACE(kind.name);
        int planted = velmtest::PlantSemSet(key, kind);
        ASSERT_GE(planted, 0);
        int id = TakenOnANewSet(planted, "removed, a new one is made");
        ASSERT_GE(id, 0);
        EXPECT_EQ(semctl(id, 0, GETVAL), 0) << "held";
        // The set is the lock now: a second taker waits for the holder.
        VLIBCErrSet(0);
        EXPECT_EQ(VELMSpaceLock(SPACE_LOCK_SERVICE, 0), -1);
        EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_TIMEOUT);
        VELMSpaceUnlock(id);
        EXPECT_EQ(VELMSpaceLock(SPACE_LOCK_SERVICE, 0), id) << "root's own set is kept";
        VELMSpaceUnlock(id);
        semctl(id, 0, IPC_RMID);
    }
}

/* A maker killed between making the set and giving it its unit leaves it at 0, never operated
 * on: once it is older than a maker takes, it is made again; a younger one may be getting its
 * unit right now, and a set at 0 that was used is held. */
TEST_F(SpaceLock, ASetLeftHalfMadeIsMadeAgain)
{
    ASSERT_TRUE(velmtest::SpaceLockFilesReserve(sb));
    key_t key = ftok(LockPath("action_service.lock").c_str(), 0);
    ASSERT_NE(key, -1);
    int planted = semget(key, 1, IPC_CREAT | IPC_EXCL | 0600);
    ASSERT_GE(planted, 0);
    struct semid_ds ds;
    ASSERT_EQ(semctl(planted, 0, IPC_STAT, &ds), 0);
    for (time_t now : {ds.sem_ctime, ds.sem_ctime + 10, ds.sem_ctime - 10}) {
        PLATClockVirtual(now);
        VLIBCErrSet(0);
        EXPECT_EQ(VELMSpaceLock(SPACE_LOCK_SERVICE, 0), -1) << now - ds.sem_ctime;
        EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_TIMEOUT);
        EXPECT_EQ(SetOf("action_service.lock"), planted);
    }
    for (time_t now : {ds.sem_ctime + 11, ds.sem_ctime - 11}) {
        SCOPED_TRACE(now - ds.sem_ctime);
        PLATClockVirtual(now);
        int id = TakenOnANewSet(planted, "was left half-made");
        ASSERT_GE(id, 0);
        // Held now, at 0 and used: a later taker waits, however old the set.
        PLATClockVirtual(now + 3600);
        EXPECT_EQ(VELMSpaceLock(SPACE_LOCK_SERVICE, 0), -1);
        EXPECT_EQ(SetOf("action_service.lock"), id);
        VELMSpaceUnlock(id);
        semctl(id, 0, IPC_RMID);
        planted = semget(key, 1, IPC_CREAT | IPC_EXCL | 0600);
        ASSERT_GE(planted, 0);
        ASSERT_EQ(semctl(planted, 0, IPC_STAT, &ds), 0);
    }
}

TEST_F(SpaceLock, UnlockOfAFailedLockOnlyRecordsTheError)
{
    VLIBCErrSet(0);
    VELMSpaceUnlock(-1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
}

class SpaceTmpFolder : public ::testing::Test {
protected:
    void SetUp() override { sb.Mkdir("/tmp"); }
    Sandbox sb;
};

TEST_F(SpaceTmpFolder, MadeWithItsModeAndTheUmaskKept)
{
    mode_t old = umask(077);
    EXPECT_EQ(VELMSpaceTmpFolderCreate(), 0);
    EXPECT_EQ(umask(old), 077u);
    struct stat st;
    ASSERT_EQ(lstat(sb.Path("/tmp/space").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    // An existing folder is fine.
    EXPECT_EQ(VELMSpaceTmpFolderCreate(), 0);
}

/* Whoever else makes /tmp/space (or plants a link there) supplies nothing root acts on: the
 * readers refuse the folder and what is in it, without blocking; the writers' folder check
 * and the action lock set it aside and work in a folder of their own; nothing outside
 * changes. */
TEST_F(SpaceTmpFolder, FolderThatOthersControlIsRefusedByReadersAndSetAsideByWriters)
{
    ASSERT_EQ(chmod(sb.Path("/tmp").c_str(), 01777), 0);
    const std::string space = sb.Path("/tmp/space");
    const std::string map = "<spaces><space path=\"/dev/md9\"/></spaces>\n";
    const std::string build = "space_building_" + std::to_string(getpid()) + "_1";
    auto fill = [&](const std::string &dir, bool fifo) {
        bool ok = fifo ? mkfifo((dir + "/space_mapping.xml").c_str(), 0666) == 0
                       : velmtest::WriteNew(dir + "/space_mapping.xml", map);
        return ok && velmtest::WriteNew(dir + "/space_meta.status", "[/dev/md9]\ndesc=x\n") &&
               velmtest::WriteNew(dir + "/" + build, "pid=1\npath=/volume9\n");
    };
    sb.Mkdir("/elsewhere");
    ASSERT_TRUE(fill(sb.Path("/elsewhere"), false));
    struct Case {
        const char *what;
        std::function<void()> plant;
    } cases[] = {
        {"a link to root's folder elsewhere",
         [&] { velmtest::PlantAsOther([&] { return symlink(sb.Path("/elsewhere").c_str(), space.c_str()) == 0; }); }},
        {"another user's folder",
         [&] { velmtest::PlantAsOther([&] { return mkdir(space.c_str(), 0755) == 0 && fill(space, false); }); }},
        {"root's folder others can write, with a FIFO as the map",
         [&] {
             ASSERT_EQ(mkdir(space.c_str(), 0777), 0);
             ASSERT_EQ(chmod(space.c_str(), 0777), 0);
             velmtest::PlantAsOther([&] { return fill(space, true); });
         }},
        {"a file", [&] { sb.Write("/tmp/space", "planted\n"); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(space);
        c.plant();
        velmtest::LogCapture log;
        double t0 = MonotonicSeconds();
        SPACE_INFO *spaces = nullptr;
        EXPECT_EQ(VELMSpaceMapFileParse(SPACE_MAP_FILE, &spaces), -1);
        EXPECT_EQ(spaces, nullptr);
        SPACE_META *meta = nullptr;
        EXPECT_EQ(VELMSpaceMetaEnum(nullptr, &meta), -1);
        EXPECT_EQ(meta, nullptr);
        SPACE_BUILD *builds = nullptr;
        EXPECT_EQ(VELMSpaceBuildFileGet(&builds), -1);
        EXPECT_EQ(builds, nullptr);
        EXPECT_LT(MonotonicSeconds() - t0, 2.0);
        EXPECT_TRUE(log.Contains("refused")) << log.All();

        EXPECT_EQ(VELMSpaceTmpFolderCreate(), 0);
        struct stat st;
        ASSERT_EQ(lstat(space.c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode) && st.st_uid == 0 && (st.st_mode & 07777) == 0755);
        EXPECT_TRUE(log.Contains("set aside")) << log.All();
        EXPECT_EQ(VELMSpaceMapFileParse(SPACE_MAP_FILE, &spaces), 0) << "nothing planted is left";
        EXPECT_EQ(sb.List("/elsewhere"),
                  (std::vector<std::string>{build, "space_mapping.xml", "space_meta.status"}));
        EXPECT_EQ(sb.Read("/elsewhere/space_mapping.xml"), map);
    }
}

TEST_F(SpaceTmpFolder, ActionLockSetsAsideAForeignFolder)
{
    ASSERT_EQ(chmod(sb.Path("/tmp").c_str(), 01777), 0);
    sb.Mkdir("/elsewhere");
    velmtest::PlantAsOther([&] { return symlink(sb.Path("/elsewhere").c_str(), sb.Path("/tmp/space").c_str()) == 0; });
    int id = VELMSpaceLock(SPACE_LOCK_BATCH, 0);
    EXPECT_GE(id, 0);
    VELMSpaceUnlock(id);
    velmtest::SpaceLockSetsRemove(sb);
    EXPECT_TRUE(sb.List("/elsewhere").empty());
    struct stat st;
    ASSERT_EQ(lstat(sb.Path("/tmp/space/lock/action_batch.lock").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode) && st.st_uid == 0 && st.st_nlink == 1);
    ASSERT_EQ(lstat(sb.Path("/tmp/space/lock").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode) && st.st_uid == 0 && !(st.st_mode & 022));
}

}  // namespace
