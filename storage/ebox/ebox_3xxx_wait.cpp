#include <errno.h>
#include <sys/sem.h>

#include "ebox_int.hpp"
#include "storage_int.hpp"

namespace {

// The longest a holder keeps the semaphore is a power-button press of 7 s between a few
// node accesses: a wait far beyond that means a hung holder, and no output operation may
// hang with it.
int gWaitLimit = velm::kEBoxSemWaitDefault;

}  // namespace

void velm::EBoxSemWaitLimitSet(int seconds)
{
    gWaitLimit = seconds > 0 ? seconds : kEBoxSemWaitDefault;
}

int VELMEBox3xxxWait(EBOX_HANDLE *pHandle)
{
    if (!pHandle)
        return 0;
    for (int round = 0; round < 2; ++round) {
        if (pHandle->Semid < 0 && !VELMEBox3xxxSemGet(pHandle, &pHandle->Semid)) {
            VLOG_ERR("VELMEBox3xxxSemGet fail\n");
            return 0;
        }
        // SEM_UNDO gives the semaphore back when a holder dies.
        if (velm::SemUnitTake(pHandle->Semid, gWaitLimit) == 0)
            return 1;
        int err = errno;
        VLOG_ERR("semop fail semid %d errno %d\n", pHandle->Semid, err);
        if (err == EAGAIN)
            VLOG_ERR("the semaphore of host %d was not obtained within %d seconds", pHandle->hostNo, gWaitLimit);
        if (err != EIDRM && err != EINVAL)
            return 0;
        pHandle->Semid = -1;  // the set was removed: the host's set is looked up again, once
    }
    return 0;
}
