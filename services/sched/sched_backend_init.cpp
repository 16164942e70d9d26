/*
 * Builds the process-wide backend table from kSchedBackendEntries on first use, and SchedDispatch
 * asks for that before it reads a slot.
 */
#include <string.h>

#include "backends/backends.hpp"
#include "sched_int.hpp"
#include "vlib/log.h"

velm::SchedBackendTable &velm::SchedBackends()
{
    static SchedBackendTable table = {};
    return table;
}

/* Fills the backend table once; a failed fill leaves it empty for the next call. */
int VELMSchedBackendInit(void)
{
    velm::SchedBackendTable &table = velm::SchedBackends();
    if (table.initialised)
        return 0;
    for (const velm::SchedBackendEntry *e = velm::kSchedBackendEntries; e->fill; ++e) {
        if (table.count >= VELM_SCHED_BACKEND_MAX) {
            VLOG_ERR("Too many backends");
            table.count = 0;
            return -1;
        }
        VELM_SCHED_BACKEND *slot = &table.slots[table.count];
        memset(slot, 0, sizeof(*slot));
        // The id goes in before the fill because SchedBackendFill keeps the id it finds in the
        // slot while overwriting the rest.
        slot->id = e->id;
        if (e->fill(e->szName, slot) != 0) {
            VLOG_ERR("Backend init failed on backends %s.", e->szFillName);
            table.count = 0;
            return -1;
        }
        // Counted only after its fill succeeds.
        ++table.count;
    }
    table.initialised = true;
    return 0;
}
