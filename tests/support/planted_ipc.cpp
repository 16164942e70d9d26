/*
 * Makes semaphore sets and second names of files as another user could leave them, and judges a
 * set afterwards by its id. PlantSemSet returns that id, and SemSetGone and SemSetRootsOwn read
 * the kernel's record of it, so neither depends on the key still leading there.
 */
#include "planted_ipc.hpp"

#include <errno.h>
#include <sys/sem.h>
#include <unistd.h>

namespace {

bool MakeSet(key_t key, int mode, int value)
{
    int id = semget(key, 1, IPC_CREAT | IPC_EXCL | mode);
    return id >= 0 && semctl(id, 0, SETVAL, value) == 0;
}

bool HandToRoot(key_t key)
{
    int id = semget(key, 0, 0);
    struct semid_ds ds;
    if (id < 0 || semctl(id, 0, IPC_STAT, &ds) != 0)
        return false;
    // IPC_SET writes the mode along with the owner, so the record read just before keeps the
    // planted mode. The creator's uid (cuid) stays kOtherUser.
    ds.sem_perm.uid = 0;
    ds.sem_perm.gid = 0;
    return semctl(id, 0, IPC_SET, &ds) == 0;
}

}  // namespace

int velmtest::PlantSemSet(key_t key, const PlantedSemSet &kind)
{
    if (kind.byOther) {
        PlantAsOther([&] { return MakeSet(key, kind.mode, kind.value) && (!kind.handToRoot || HandToRoot(key)); });
    } else {
        EXPECT_TRUE(MakeSet(key, kind.mode, kind.value));
    }
    int id = semget(key, 0, 0);
    EXPECT_GE(id, 0) << kind.name;
    struct semid_ds ds;
    if (id >= 0 && semctl(id, 0, IPC_STAT, &ds) == 0) {
        EXPECT_EQ(ds.sem_perm.cuid, kind.byOther ? kOtherUser : 0u) << kind.name;
        EXPECT_EQ(ds.sem_perm.uid, kind.byOther && !kind.handToRoot ? kOtherUser : 0u) << kind.name;
    }
    return id;
}

bool velmtest::SemSetGone(int id)
{
    struct semid_ds ds;
    // Other errors do not count as gone: EACCES, for one, means a set that still stands.
    return semctl(id, 0, IPC_STAT, &ds) != 0 && (errno == EINVAL || errno == EIDRM);
}

bool velmtest::SemSetRootsOwn(int id)
{
    struct semid_ds ds;
    return semctl(id, 0, IPC_STAT, &ds) == 0 && ds.sem_perm.cuid == 0 && ds.sem_perm.uid == 0 &&
           (ds.sem_perm.mode & 077) == 0;
}

void velmtest::PlantSecondNameOfOthersFile(const std::string &at, const std::string &outside,
                                           const std::string &content)
{
    ASSERT_TRUE(WriteNew(outside, content, 0600));
    ASSERT_EQ(chown(outside.c_str(), kOtherUser, kOtherUser), 0);
    ASSERT_EQ(link(outside.c_str(), at.c_str()), 0);
}
