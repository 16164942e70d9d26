// Sorting a task list by one key of the stored form: a stable sort, so equal keys keep
// their order when ascending.
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "sched_parm.hpp"
#include "vlib/log.h"

namespace {

// Picks the field named by the table row out of both tasks and compares them with the row's own
// function; a negative result puts a first.
int cmpl_task(const velm::VELM_SCHED_PARM &row, const VELM_SCHED_TASK *a, const VELM_SCHED_TASK *b)
{
    return row.compare(velm::SchedParmField(row, a), velm::SchedParmField(row, b));
}

// Sorts only the array of pointers, smallest key first; the links between the records are not
// touched here.
void sched_sort(PVELM_SCHED_TASK *tasks, int n, const velm::VELM_SCHED_PARM &row)
{
    std::stable_sort(tasks, tasks + n, [&row](const VELM_SCHED_TASK *a, const VELM_SCHED_TASK *b) {
        return cmpl_task(row, a, b) < 0;
    });
}

}  // namespace

// Copies the list's pointers to an array, sorts that and links the records anew, so no record is
// copied or moved. If a check or the allocation fails, the list is still in its old order.
int VELMSchedTaskListSortEx(PVELM_SCHED_TASK *pTaskList, int row, int order)
{
    VLIB_CHECK_ARG(((void *)0) != pTaskList, -1);
    VLIB_CHECK_ARG(NULL != *pTaskList, -1);
    VLIB_CHECK_ARG(0 <= row && row < velm::kSchedParmRows, -1);
    int n = 0;
    for (PVELM_SCHED_TASK p = *pTaskList; p; p = p->next)
        ++n;
    PVELM_SCHED_TASK *tasks = static_cast<PVELM_SCHED_TASK *>(calloc((size_t)n, sizeof(*tasks)));
    if (!tasks) {
        VLOG_ERR("calloc [%d] failed. %m", n);
        VLIB_ERR(VLIB_ERR_BUFFER_SMALL);
        return -1;
    }
    int i = 0;
    for (PVELM_SCHED_TASK p = *pTaskList; p; p = p->next)
        tasks[i++] = p;
    sched_sort(tasks, n, velm::parm_table[row]);
    PVELM_SCHED_TASK head = nullptr;
    for (int k = 0; k < n; ++k) {
        // Putting each record in front reverses the order in which they are taken. With A, B, C
        // sorted, ascending takes C, B, A and ends as A, B, C; any other order value takes A, B, C
        // and ends as C, B, A, which also turns round records with equal keys.
        PVELM_SCHED_TASK t = order == VELM_SCHED_SORT_ASC ? tasks[n - 1 - k] : tasks[k];
        t->next = head;
        head = t;
    }
    *pTaskList = head;
    free(tasks);
    return 0;
}

// Looks up the row by its exact key name. An empty list counts as sorted here, whereas
// VELMSchedTaskListSortEx refuses it; an unknown key gives -1.
int VELMSchedTaskListSort(PVELM_SCHED_TASK *pTaskList, const char *szKey, int order)
{
    VLIB_CHECK_ARG(((void *)0) != pTaskList, -1);
    VLIB_CHECK_ARG(NULL != szKey, -1);
    if (!*pTaskList)
        return 0;
    // The table ends with a row whose szKey is null.
    for (int row = 0; velm::parm_table[row].szKey; ++row) {
        if (strcmp(velm::parm_table[row].szKey, szKey) == 0)
            return VELMSchedTaskListSortEx(pTaskList, row, order);
    }
    return -1;
}
