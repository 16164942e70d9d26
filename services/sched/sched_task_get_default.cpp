/*
 * Fills the record with default values through the get_default entry of a backend.
 */
#include "sched_int.hpp"
#include "vlib/log.h"

int VELMSchedTaskGetDefault(PVELM_SCHED_TASK pTask)
{
    VLIB_CHECK_ARG(((void *)0) != pTask, -1);
    return velm::SchedDispatch("get_default", &VELM_SCHED_BACKEND::get_default, pTask);
}
