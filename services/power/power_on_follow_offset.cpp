// The board keeps its power-on times in UTC, computed with the UTC offset of the moment
// they were sent; a daylight-saving change (or a new zone) moves the local times they
// stand for. When the offset now differs from the one kept with the last hand-over, or
// none was kept, the enabled power-on times are sent again.
#include <stdlib.h>
#include <syslog.h>

#include <string>

#include "power_int.hpp"
#include "services_int.hpp"
#include "vlib/log.h"
#include "vlib/rewrite.hpp"
#include "vlib/root.h"

namespace {

bool KeptOffset(long &offset)
{
    vlib::FilePtr in(fopen(vlib::rooted(VELM_POWER_SCHED_OFFSET).c_str(), "re"));
    std::string line;
    if (!in || !vlib::ReadLine(in.get(), line))
        return false;
    char *end = nullptr;
    offset = strtol(line.c_str(), &end, 10);
    return end != line.c_str() && (*end == '\n' || *end == '\0');
}

bool AnyEnabled()
{
    VELM_POWER_SCHED entries[VELM_POWER_SCHED_MAX];
    int n = VELMAutoPowerConfGet(VELM_POWER_SECTION_ON, VELM_POWER_SCHED_MAX, entries);
    for (int i = 0; i < n; ++i)
        if (entries[i].enabled == 1)
            return true;
    return false;
}

}  // namespace

int velm::PowerOnFollowOffset()
{
    return Guarded(-1, [] {
        /* The schedule's writers send the times they store under this lock: read outside
         * it, an older schedule would be sent over theirs. */
        CrontabLock lock;
        if (!lock.Held())
            return -1;
        long kept = 0;
        const long now = PowerUtcOffset();
        if (KeptOffset(kept) && kept == now)
            return 0;
        if (!AnyEnabled())
            return 0;
        VLOG(LOG_INFO, "the UTC offset is now %ld s: power-on times sent again", now);
        return VELMAutoPowerOnSet();
    });
}
