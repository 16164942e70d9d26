// The scheduler's backends: one file per backend, each exporting the filler of its slot
// of the backend table, and the one table that lists them in slot order.
#ifndef VELM_SCHED_BACKENDS_HPP
#define VELM_SCHED_BACKENDS_HPP

#include "velm/sched.h"

namespace velm {

typedef int (*SchedBackendFiller)(const char *szName, VELM_SCHED_BACKEND *pBackend);

struct SchedBackendEntry {
    int32_t id;
    const char *szName;
    const char *szFillName;  // for the messages
    SchedBackendFiller fill;   // NULL ends the table
};

extern const SchedBackendEntry kSchedBackendEntries[];

}  // namespace velm

/* Fill one slot with the backend's operations after checking the name. 0 / -1. */
int velmschedule_init(const char *szName, VELM_SCHED_BACKEND *pBackend);
int velmautopower_init(const char *szName, VELM_SCHED_BACKEND *pBackend);

#endif
