#include <sys/stat.h>

#include <string>

#include "power_int.hpp"
#include "services_int.hpp"
#include "vlib/error.h"
#include "vlib/rewrite.hpp"
#include "vlib/root.h"

static int ConfSet(int section, int count, const VELM_POWER_SCHED *pEntries)
{
    VELM_POWER_SCHED other[VELM_POWER_SCHED_MAX];
    int otherSection = section == VELM_POWER_SECTION_ON ? VELM_POWER_SECTION_OFF : VELM_POWER_SECTION_ON;
    int nOther = VELMAutoPowerConfGet(otherSection, VELM_POWER_SCHED_MAX, other);
    if (nOther < 0)
        nOther = 0;
    const VELM_POWER_SCHED *on = section == VELM_POWER_SECTION_ON ? pEntries : other;
    const VELM_POWER_SCHED *off = section == VELM_POWER_SECTION_ON ? other : pEntries;
    int nOn = section == VELM_POWER_SECTION_ON ? count : nOther;
    int nOff = section == VELM_POWER_SECTION_ON ? nOther : count;

    std::string path = vlib::rooted(VELM_POWER_SCHED_CONF);
    struct stat st;
    bool exists = stat(path.c_str(), &st) == 0;
    vlib::TempRewrite tmp(path.c_str());
    if (tmp.Open(exists ? &st : nullptr) < 0)
        return -1;
    if (AutoPowerSectionWrite(tmp.Out(), VELM_POWER_SECTION_ON_NAME, nOn, on) < 0 ||
        AutoPowerSectionWrite(tmp.Out(), VELM_POWER_SECTION_OFF_NAME, nOff, off) < 0)
        return -1;
    if (tmp.Commit() < 0)
        return -1;
    return nOn + nOff;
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
