#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "velm/space_meta.h"
#include "vlib/log.h"
#include "vlib/root.h"
#include "vlib/lockdir.hpp"
#include "vlib/walk.hpp"
#include "space_int.hpp"
#include "storage_int.hpp"

namespace {

struct SPACE_LOCK_TABLE {
    int lockBit;
    const char *szLockFile;
};

const SPACE_LOCK_TABLE kLockTable[] = {
    {SPACE_LOCK_BATCH, "/tmp/space/lock/action_batch.lock"},
    {SPACE_LOCK_SERVICE, "/tmp/space/lock/action_service.lock"},
    {SPACE_LOCK_LVM_VG, "/tmp/space/lock/action_lvm_vg.lock"},
    {SPACE_LOCK_ISCSI_PROGRESS, "/tmp/space/lock/action_iscsi_progress.lock"},
    {SPACE_LOCK_ISCSI_LUN_CONF, "/tmp/space/lock/action_iscsi_lun_conf.lock"},
    {SPACE_LOCK_ISCSI_TRG_CONF, "/tmp/space/lock/action_iscsi_trg_conf.lock"},
    {SPACE_LOCK_ISCSI_MAPPING_CONF, "/tmp/space/lock/action_iscsi_mapping_conf.lock"},
    {SPACE_LOCK_ISCSI_ACL_CONF, "/tmp/space/lock/action_iscsi_acl_conf.lock"},
    {SPACE_LOCK_LUNBKPFILE_CONF, "/tmp/space/lock/action_lunbkpfile_conf.lock"},
    {SPACE_LOCK_ISCSI_FAMILY_CONF, "/tmp/space/lock/action_iscsi_family_conf.lock"},
    {SPACE_LOCK_ISCSI_SNAPSHOT_PROGRESS, "/tmp/space/lock/action_iscsi_snapshot_progress.lock"},
    {0, nullptr},
};

}  // namespace

/* The lock file of a bit, or null for a bit (or several bits) that names no lock. */
static const char *SpaceLockFileGet(int lockBit)
{
    for (const SPACE_LOCK_TABLE *row = kLockTable; row->szLockFile; ++row) {
        if (row->lockBit == lockBit)
            return row->szLockFile;
    }
    return nullptr;
}

/* The lock folder of this system, made when missing; anything planted at its name or at
 * that of /tmp/space is set aside. */
static int LockDirOpen()
{
    mkdir(vlib::rooted("/tmp").c_str(), 0755);
    if (VELMSpaceTmpFolderCreate() != 0)
        return -1;
    return vlib::TmpOpen(SPACE_LOCK_FOLDER, O_RDONLY | O_DIRECTORY | O_CREAT, 0755);
}

/* The key of the lock file, made when missing in the lock folder, never truncating it or
 * following a link; anything planted there in its place is set aside, but root's lock file
 * is kept whatever names it has (a new one would give its semaphores a second key). The key
 * is that of the file checked, whatever its path names by now. */
static key_t LockKeyGet(int dirFd, const char *szLockFile)
{
    vlib::UniqueFd fd(dirFd >= 0 ? vlib::LockFileOpenAt(dirFd, strrchr(szLockFile, '/') + 1, O_RDONLY | O_CREAT)
                                 : -1);
    if (!fd.Ok()) {
        VLOG_ERR("failed to fopen(%s), errno=%m", szLockFile);
        return -1;
    }
    key_t key = ftok(vlib::FdPath(fd.Get()).c_str(), 0);
    if (key == -1)
        VLOG_ERR("failed to ftok(%s), errno=%m", szLockFile);
    return key;
}

/* The set of the key, used only when root made and owns it and no one else may use it. */
static int LockSetGet(key_t key, const std::string &path)
{
    int semId = velm::SemSetGet(key, path.c_str());
    if (semId < 0)
        VLOG_ERR("semget fail (%s) errno = %m", path.c_str());
    return semId;
}

/* A wait "without limit" has one all the same: a holder that never lets go (a hung process)
 * must not hang every later storage action with it. */
constexpr int kLongestWait = 3600;

static int gWaitCap = -1;

void velm::SpaceLockWaitCapSet(int seconds)
{
    gWaitCap = seconds;
}

static int LockTake(int semId, int timeout)
{
    int seconds = timeout == -1 ? kLongestWait : timeout;
    if (gWaitCap >= 0 && seconds > gWaitCap)
        seconds = gWaitCap;
    if (velm::SemUnitTake(semId, seconds) == 0)
        return 0;
    if (errno == EAGAIN) {
        if (timeout == -1)
            VLOG_ERR("semop semid %X: not obtained within %d seconds", semId, kLongestWait);
        VLIB_ERR(VLIB_ERR_TIMEOUT);
        return -1;
    }
    VLOG_ERR("semop fail semid %X errno = %m\n", semId);
    return -1;
}

int VELMSpaceLock(int lockBit, int timeout)
{
    vlib::UniqueFd dir(LockDirOpen());
    const char *szLockFile = SpaceLockFileGet(lockBit);
    if (!szLockFile) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    std::string path = vlib::rooted(szLockFile);
    key_t key = LockKeyGet(dir.Get(), szLockFile);
    if (key == -1)
        return -1;
    int semId = LockSetGet(key, path);
    if (semId < 0 || LockTake(semId, timeout) != 0)
        return -1;
    return semId;
}
