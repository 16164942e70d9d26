/*
 * Releases a semaphore lock by adding 1 to semaphore 0 of the set.
 */
#include <sys/ipc.h>
#include <sys/sem.h>

#include "velm/space_meta.h"
#include "vlib/log.h"

void VELMSpaceUnlock(int semId)
{
    if (semId < 0) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return;
    }
    // SEM_UNDO here cancels the exit-time undo of a -1 made with the same flag.
    struct sembuf op = {0, 1, SEM_UNDO};
    if (semop(semId, &op, 1) != 0)
        VLOG_ERR("semop fail semid %d errno = %m\n", semId);
}
