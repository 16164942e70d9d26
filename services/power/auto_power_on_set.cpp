#include <string.h>

#include "power_int.hpp"
#include "services_int.hpp"
#include "vlib/log.h"

/* The board takes the schedule as the file holds it under the crontab lock, which every
 * change of the schedule holds from its reading to the board's hand-over. */
static int OnSetLocked()
{
    velm::CrontabLock lock;
    if (!lock.Held())
        return -1;
    VELM_POWER_SCHED entries[VELM_POWER_SCHED_MAX];
    int n = VELMAutoPowerConfGet(VELM_POWER_SECTION_ON, VELM_POWER_SCHED_MAX, entries);
    if (n < 0)
        return -1;
    VELM_POWER_ON_HW record;
    memset(&record, 0, sizeof(record));
    for (int i = 0; i < n; ++i) {
        if (entries[i].enabled != 1)
            continue;
        record.entries[record.count].minute = entries[i].minute;
        record.entries[record.count].hour = entries[i].hour;
        record.entries[record.count].weekdayMask = entries[i].weekdayMask;
        ++record.count;
    }
    record.active = record.count > 0;
    VELMModifyEuPStatus();
    if (VELMAutoPowerOnHWSet(&record) < 0) {
        VLOG_ERR("set auto poweron fail");
        return -1;
    }
    return 0;
}

int VELMAutoPowerOnSet(void)
{
    return velm::Guarded(-1, OnSetLocked);
}
