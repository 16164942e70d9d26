#include <stdlib.h>

#include <memory>

#include "sched_int.hpp"
#include "vlib/log.h"

namespace {
struct FreeDeleter {
    void operator()(void *p) const { free(p); }
};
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
        result = velm::SchedDispatch("edit", &VELM_SCHED_BACKEND::edit, pTask);
    }
    if (rec) {
        rec->result = result;
        if (VELMSchedTaskPluginRun(VLIB_PLUGIN_STAGE_POST, rec.get()) != 0)
            VLOG_ERR("Fail to execute task plugin (POST)");
        VELMSchedTaskPluginExit(rec.get());
    }
    return result;
}
