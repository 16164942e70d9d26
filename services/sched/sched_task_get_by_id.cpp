/*
 * Searches the backends for a stored task after making sure they are initialised. A result of 1
 * ends the search with success and a negative one aborts it at once, so later backends are not
 * asked; 0 passes the search on.
 */
#include "sched_int.hpp"
#include "vlib/log.h"

/* Asks every backend that may hold the id, in slot order, until one has the task. */
int VELMSchedTaskGetByID(int id, PVELM_SCHED_TASK pTask)
{
    VLIB_CHECK_ARG(((void *)0) != pTask, -1);
    if (VELMSchedBackendInit() != 0) {
        VLOG_ERR("Init backend failed. [0x%04X %s:%d]", VLIBCErrGet(), VLIBCErrFileGet(),
                 VLIBCErrLineGet());
        return -1;
    }
    velm::SchedBackendTable &table = velm::SchedBackends();
    for (int i = 0; i < table.count; ++i) {
        const VELM_SCHED_BACKEND &slot = table.slots[i];
        // A backend without is_own_id is asked for any id; one without get_by_id is passed over.
        if ((slot.is_own_id && slot.is_own_id(id) != 1) || !slot.get_by_id)
            continue;
        int r = slot.get_by_id(id, pTask);
        if (r < 0) {
            VLOG_ERR("Failed to get_by_id for backend [%d] id:[%ld] [0x%04X %s:%d]", i, (long)id,
                     VLIBCErrGet(), VLIBCErrFileGet(), VLIBCErrLineGet());
            return -1;
        }
        if (r == 1)
            return 0;
    }
    VLOG_ERR("No %s backend is found for task [%ld] ", "get_by_id", (long)id);
    VLIB_ERR(VLIB_ERR_NOT_FOUND);
    return -1;
}
