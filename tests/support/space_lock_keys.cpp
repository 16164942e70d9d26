/*
 * Creates a sandbox's lock files so that their ftok keys do not collide, and later removes the
 * semaphore sets those keys name. Both passes walk the same file table and derive each key again
 * from the file on disk.
 */
#include "space_lock_keys.hpp"

#include <errno.h>
#include <fcntl.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <unistd.h>

#include <set>
#include <string>

namespace velmtest {

namespace {

const char *const kLockFiles[] = {
    "action_batch.lock",
    "action_service.lock",
    "action_lvm_vg.lock",
    "action_iscsi_progress.lock",
    "action_iscsi_lun_conf.lock",
    "action_iscsi_trg_conf.lock",
    "action_iscsi_mapping_conf.lock",
    "action_iscsi_acl_conf.lock",
    "action_lunbkpfile_conf.lock",
    "action_iscsi_family_conf.lock",
    "action_iscsi_snapshot_progress.lock",
};

const int kTries = 64;

bool KeyIsFree(key_t key, const std::set<key_t> &taken)
{
    // A key reserved earlier in this run has no set yet, so semget cannot reveal it and the taken
    // set must.
    if (key == -1 || taken.count(key))
        return false;
    // Without IPC_CREAT this is a lookup alone; an error other than ENOENT, such as EACCES, counts
    // as a key in use.
    return semget(key, 1, 0) < 0 && errno == ENOENT;
}

/* A refused file is kept aside (not removed) so that the next file gets another inode. */
bool ReserveOne(const Sandbox &sb, const char *file, std::set<key_t> &taken)
{
    std::string path = sb.Path("/tmp/space/lock/") + file;
    for (int i = 0; i < kTries; ++i) {
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0)
            return false;
        close(fd);
        key_t key = ftok(path.c_str(), 0);
        if (KeyIsFree(key, taken)) {
            taken.insert(key);
            return true;
        }
        std::string aside = sb.Path("/tmp/.lock-keys-taken/") + file + "." + std::to_string(i);
        if (rename(path.c_str(), aside.c_str()) != 0)
            return false;
    }
    return false;
}

}  // namespace

bool SpaceLockFilesReserve(const Sandbox &sb)
{
    sb.Mkdir("/tmp/space/lock");
    sb.Mkdir("/tmp/.lock-keys-taken");
    std::set<key_t> taken;
    for (const char *file : kLockFiles) {
        if (!ReserveOne(sb, file, taken))
            return false;
    }
    return true;
}

void SpaceLockSetsRemove(const Sandbox &sb)
{
    for (const char *file : kLockFiles) {
        // ftok reads the file's inode, so the lock files must still exist when this runs.
        key_t key = ftok(sb.Path(std::string("/tmp/space/lock/") + file).c_str(), 0);
        int id = key == -1 ? -1 : semget(key, 1, 0);
        if (id >= 0)
            semctl(id, 0, IPC_RMID);
    }
}

}  // namespace velmtest
