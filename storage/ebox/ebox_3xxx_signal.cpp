/*
 * Gives one unit back to the host's semaphore, looking up the set first when the handle has no id
 * yet.
 */
#include <errno.h>
#include <sys/sem.h>

#include "ebox_int.hpp"

int VELMEBox3xxxSignal(EBOX_HANDLE *pHandle)
{
    if (!pHandle)
        return 0;
    if (pHandle->Semid < 0 && !VELMEBox3xxxSemGet(pHandle, &pHandle->Semid)) {
        VLOG_ERR("VELMEBox3xxxSemGet fail\n");
        return 0;
    }
    // SEM_UNDO gives the semaphore back when a holder dies.
    struct sembuf op = {0, 1, SEM_UNDO};
    // An interrupted semop has changed nothing and is tried again; another error ends the call
    // with 0.
    while (semop(pHandle->Semid, &op, 1) != 0) {
        if (errno == EINTR)
            continue;
        VLOG_ERR("semop fail semid %d errno %d\n", pHandle->Semid, errno);
        return 0;
    }
    return 1;
}
