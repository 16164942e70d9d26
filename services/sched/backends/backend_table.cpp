/*
 * Lists the scheduler backends with their init functions; the row of nulls ends the table.
 */
#include "backends.hpp"

const velm::SchedBackendEntry velm::kSchedBackendEntries[] = {
    {VELM_SCHED_BACKEND_SCHEDULE, "velmschedule", "velmschedule_init", velmschedule_init},
    {VELM_SCHED_BACKEND_AUTOPOWER, "velmautopower", "velmautopower_init", velmautopower_init},
    {0, nullptr, nullptr, nullptr},
};
