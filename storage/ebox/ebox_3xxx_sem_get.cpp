// The host's semaphore set: one semaphore, value 1, shared by every process and handle
// of the host. It is the superuser's alone: created 0600 and used only when the caller
// owns it.
#include <errno.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <unistd.h>

#include "ebox_int.hpp"
#include "platform/pm.h"

namespace {

union SemArg {
    int val;
    struct semid_ds *buf;
    unsigned short *array;
};

int Create(key_t key)
{
    int id = semget(key, 1, IPC_CREAT | IPC_EXCL | 0600);
    if (id < 0)
        return -1;
    SemArg arg;
    arg.val = 1;
    if (semctl(id, 0, SETVAL, arg) != 0) {
        // A set left at 0 would block every process of the host for good.
        semctl(id, 0, IPC_RMID);
        return -1;
    }
    return id;
}

int OpenOwned(key_t key)
{
    int id = semget(key, 1, 0600);
    if (id < 0)
        return -1;
    struct semid_ds ds;
    SemArg arg;
    arg.buf = &ds;
    if (semctl(id, 0, IPC_STAT, arg) != 0)
        return -1;
    if (ds.sem_perm.uid != geteuid()) {
        VLOG_ERR("semaphore set of key 0x%x is not owned by uid %u", (unsigned)key,
                 (unsigned)geteuid());
        return -1;
    }
    return id;
}

}  // namespace

int VELMEBox3xxxSemGet(EBOX_HANDLE *pHandle, int *pSemid)
{
    if (!pHandle || !pSemid)
        return 0;
    key_t key = (key_t)PlatPmSemKey(pHandle->hostNo);
    int id = Create(key);
    if (id < 0 && errno == EEXIST)
        id = OpenOwned(key);
    if (id < 0)
        return 0;
    *pSemid = id;
    return 1;
}
