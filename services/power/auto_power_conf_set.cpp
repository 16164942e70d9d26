#include <string>

#include "power_int.hpp"
#include "services_int.hpp"
#include "vlib/error.h"
#include "vlib/rewrite.hpp"
#include "vlib/root.h"

/* The file is rewritten whole, the other section as read: under the crontab lock, which
 * every change of the schedule holds from its reading to its writing (and whose taking
 * finishes one cut off), so that no writer's section is lost to another's. */
static int ConfSet(int section, int count, const VELM_POWER_SCHED *pEntries)
{
    velm::CrontabLock lock;
    if (!lock.Held())
        return -1;
    std::string text;
    int total = 0;
    if (velm::AutoPowerConfText(section, count, pEntries, text, &total) != 0 ||
        vlib::ReplaceFile(vlib::rooted(VELM_POWER_SCHED_CONF).c_str(), text) != 0)
        return -1;
    return total;
}

int VELMAutoPowerConfSet(int section, int count, const VELM_POWER_SCHED *pEntries)
{
    /* A section longer than the readers take would hold entries nobody sees. */
    if ((section != VELM_POWER_SECTION_ON && section != VELM_POWER_SECTION_OFF) || count < 0 ||
        count > VELM_POWER_SCHED_MAX || (count > 0 && !pEntries)) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    return velm::Guarded(-1, [&] { return ConfSet(section, count, pEntries); });
}
