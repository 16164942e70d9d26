// The storage library's System V semaphore sets (the space action locks, the expansion-unit
// hosts): their keys are fixed or derived from files anyone can name, so another user may
// have made a set at the key first, or made one and handed it to root with IPC_SET. Its
// creator keeps every right over such a set: they could hold it, raise its value so that two
// holders enter together, or remove it. A set is therefore used only when this process's user
// (root on the appliance) both made and owns it and no one else may use it. A set its maker
// left half-made (killed between making it and giving it its unit) would block every taker
// for good: it is made again.
#include <errno.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <time.h>
#include <unistd.h>

#include "platform/clock.h"
#include "storage_int.hpp"
#include "vlib/log.h"

namespace {

// A rival who keeps making the set at the key between the removal and the new creation
// makes the get fail after these many rounds, never loop.
constexpr int kRounds = 4;

// A maker gives a new set its unit right after making it: a set at 0 that nobody ever
// operated on and that was made longer ago than this (either way, should the clock have been
// set) was left half-made.
constexpr time_t kMakingGrace = 10;

union SemArg {
    int val;
    struct semid_ds *buf;
};

bool Trusted(const struct semid_ds &ds)
{
    uid_t me = geteuid();
    return ds.sem_perm.cuid == me && ds.sem_perm.uid == me && (ds.sem_perm.mode & 077) == 0 &&
           ds.sem_nsems == 1;
}

/* A new set of one unit, free; -1 with errno (EEXIST: one stands at the key). */
int Create(key_t key)
{
    int id = semget(key, 1, IPC_CREAT | IPC_EXCL | 0600);
    if (id < 0)
        return -1;
    SemArg arg;
    arg.val = 1;
    if (semctl(id, 0, SETVAL, arg) != 0) {
        int err = errno;
        semctl(id, 0, IPC_RMID);  // a set left at 0 would block every later taker
        errno = err;
        return -1;
    }
    return id;
}

bool HalfMade(int value, const struct semid_ds &ds)
{
    time_t now = PLATTimeNow();
    return value == 0 && ds.sem_otime == 0 && (now - ds.sem_ctime > kMakingGrace || ds.sem_ctime - now > kMakingGrace);
}

/* The set standing at the key when it is trusted and whole; otherwise it is removed (logged)
 * and -2 asks for a new one. -1 with errno on failure (ENOENT: it went in the meantime). */
int Existing(key_t key, const char *szWhat)
{
    int id = semget(key, 0, 0);
    if (id < 0)
        return -1;
    // The value before the times: a unit given after the read shows as a change time too
    // recent for a half-made set.
    int value = semctl(id, 0, GETVAL);
    struct semid_ds ds;
    SemArg arg;
    arg.buf = &ds;
    if (value < 0 || semctl(id, 0, IPC_STAT, arg) != 0)
        return errno == EINVAL || errno == EIDRM ? (errno = ENOENT, -1) : -1;
    bool trusted = Trusted(ds);
    if (trusted && !HalfMade(value, ds))
        return id;
    if (trusted)
        VLOG_ERR("semaphore set 0x%x of %s was left half-made (value 0, never used, changed at %lld): "
                 "removed, a new one is made",
                 (unsigned)key, szWhat, (long long)ds.sem_ctime);
    else
        VLOG_ERR("semaphore set 0x%x of %s was made by uid %u, is owned by uid %u with mode %03o and "
                 "%lu semaphores: removed, a new one is made",
                 (unsigned)key, szWhat, (unsigned)ds.sem_perm.cuid, (unsigned)ds.sem_perm.uid,
                 (unsigned)(ds.sem_perm.mode & 0777), (unsigned long)ds.sem_nsems);
    if (semctl(id, 0, IPC_RMID) != 0 && errno != EINVAL && errno != EIDRM)
        return -1;
    return -2;
}

double Now()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec + (double)ts.tv_nsec / 1e9;
}

}  // namespace

int velm::SemSetGet(key_t key, const char *szWhat)
{
    for (int round = 0; round < kRounds; ++round) {
        int id = Create(key);
        if (id >= 0 || errno != EEXIST)
            return id;
        id = Existing(key, szWhat);
        if (id >= 0 || (id == -1 && errno != ENOENT))
            return id;
    }
    VLOG_ERR("semaphore set 0x%x of %s is made again by someone else each time it is removed, "
             "not used", (unsigned)key, szWhat);
    errno = EPERM;
    return -1;
}

int velm::SemUnitTake(int semId, int seconds)
{
    struct sembuf op = {0, -1, SEM_UNDO};
    double end = Now() + (seconds > 0 ? seconds : 0);
    for (;;) {
        double left = end - Now();
        if (left < 0)
            left = 0;
        struct timespec ts = {(time_t)left, (long)((left - (double)(time_t)left) * 1e9)};
        if (semtimedop(semId, &op, 1, &ts) == 0)
            return 0;
        if (errno != EINTR)
            return -1;
        if (left <= 0) {
            errno = EAGAIN;
            return -1;
        }
    }
}
