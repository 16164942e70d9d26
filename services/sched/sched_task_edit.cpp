#include <stddef.h>
#include <stdlib.h>
#include <string.h>

#include <memory>

#include "sched_int.hpp"
#include "vlib/log.h"

namespace {
struct FreeDeleter {
    void operator()(void *p) const { free(p); }
};

/* Two records of one stored task (the next trigger time is never stored). */
bool SameTask(const VELM_SCHED_TASK &a, const VELM_SCHED_TASK &b)
{
    const size_t from = offsetof(VELM_SCHED_TASK, backend), to = offsetof(VELM_SCHED_TASK, szNextTriggerTime),
                 rest = offsetof(VELM_SCHED_TASK, state);
    return memcmp(reinterpret_cast<const char *>(&a) + from, reinterpret_cast<const char *>(&b) + from, to - from) == 0 &&
           memcmp(reinterpret_cast<const char *>(&a) + rest, reinterpret_cast<const char *>(&b) + rest,
                  sizeof(VELM_SCHED_TASK) - rest) == 0;
}

/* The edit, under the writers' locks, of the task read before the plugins: a task removed
 * meanwhile, or another task given its number, is not overwritten (0x2000). */
int EditAsRead(PVELM_SCHED_TASK pTask, const VELM_SCHED_TASK &read)
{
    velm::SchedWriterLocks locks;
    if (!locks.Held())
        return -1;
    std::unique_ptr<VELM_SCHED_TASK, FreeDeleter> now(
        static_cast<VELM_SCHED_TASK *>(calloc(1, sizeof(VELM_SCHED_TASK))));
    if (!now) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return -1;
    }
    if (VELMSchedTaskGetByID(pTask->id, now.get()) != 0 || !SameTask(*now, read)) {
        VLOG_ERR("task [%ld] is no longer the task edited", (long)pTask->id);
        VLIB_ERR(VLIB_ERR_NOT_FOUND);
        return -1;
    }
    return velm::SchedDispatch("edit", &VELM_SCHED_BACKEND::edit, pTask);
}
}  // namespace

/* Replaces the stored task of the task's id, through the backend that holds it; the
 * plugins of "task_edit" see the stored and the new task before and after the change. */
int VELMSchedTaskEdit(PVELM_SCHED_TASK pTask)
{
    VLIB_CHECK_ARG(((void *)0) != pTask, -1);
    std::unique_ptr<VELM_SCHED_TASK, FreeDeleter> old(
        static_cast<VELM_SCHED_TASK *>(calloc(1, sizeof(VELM_SCHED_TASK))));
    if (!old) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return -1;
    }
    // The task is read once a change cut off before is finished (which the crontab lock
    // does): read before, the task of the cut-off change would never be found again.
    if (!velm::Guarded(false, [] { return velm::SchedWriterLocks().Held(); }))
        return -1;
    if (VELMSchedTaskGetByID(pTask->id, old.get()) != 0) {
        VLOG_ERR("get task failed. id:[%ld] [0x%04X %s:%d]", (long)pTask->id, VLIBCErrGet(),
                 VLIBCErrFileGet(), VLIBCErrLineGet());
        return -1;
    }
    // The edit goes to the backend the record names: one that does not hold the number
    // would store nothing and report success, or store a second task of that number.
    if (old->backend != pTask->backend) {
        VLOG_ERR("task [%ld] is held by backend [%ld], not [%ld]", (long)pTask->id,
                 (long)old->backend, (long)pTask->backend);
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    std::unique_ptr<VELM_SCHED_PLUGIN, FreeDeleter> rec(
        static_cast<VELM_SCHED_PLUGIN *>(calloc(1, sizeof(VELM_SCHED_PLUGIN))));
    int result = -1;
    if (rec && VELMSchedTaskPluginInit(rec.get(), "task_edit", old.get(), pTask) == 0) {
        if (VELMSchedTaskPluginRun(VLIB_PLUGIN_STAGE_PRE, rec.get()) != 0)
            VLOG_ERR("Fail to execute task plugin (PRE)");
        result = velm::Guarded(-1, [&] { return EditAsRead(pTask, *old); });
    }
    if (rec) {
        rec->result = result;
        if (VELMSchedTaskPluginRun(VLIB_PLUGIN_STAGE_POST, rec.get()) != 0)
            VLOG_ERR("Fail to execute task plugin (POST)");
        VELMSchedTaskPluginExit(rec.get());
    }
    return result;
}
