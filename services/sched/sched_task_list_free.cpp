/*
 * Frees a task list node by node and leaves the caller's pointer null.
 */
#include "velm/sched.h"

void VELMSchedTaskListFree(PVELM_SCHED_TASK *ppTaskList)
{
    if (!ppTaskList)
        return;
    while (*ppTaskList) {
        // Read before the release, after which the record no longer belongs to the list.
        PVELM_SCHED_TASK next = (*ppTaskList)->next;
        VELMSchedTaskFree(*ppTaskList);
        *ppTaskList = next;
    }
}
