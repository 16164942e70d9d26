// The power schedule file: both sections read, one rewritten, both read again.
// Input: the schedule file.
// Invariants: a rewrite of the power-on section reads
// back as written and leaves the power-off entries (the first 100) as they were, both
// within the packed widths.
#include <string.h>

#include <string>

#include "fuzz_support.hpp"
#include "velm/power.h"

namespace {

bool Equal(const VELM_POWER_SCHED *a, const VELM_POWER_SCHED *b, int n)
{
    return memcmp(a, b, sizeof(VELM_POWER_SCHED) * (size_t)n) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    velmfuzz::Box().Mkdir("/tmp/lock");
    velmfuzz::Put(VELM_POWER_SCHED_CONF, std::string((const char *)data, size));
    VELM_POWER_SCHED on[VELM_POWER_SCHED_MAX], off[VELM_POWER_SCHED_MAX];
    int nOn = VELMAutoPowerConfGet(VELM_POWER_SECTION_ON, VELM_POWER_SCHED_MAX, on);
    int nOff = VELMAutoPowerConfGet(VELM_POWER_SECTION_OFF, VELM_POWER_SCHED_MAX, off);
    FUZZ_CHECK(nOn >= -1 && nOn <= VELM_POWER_SCHED_MAX && nOff >= -1 && nOff <= VELM_POWER_SCHED_MAX,
               "counts");
    if (nOn < 0)
        nOn = 0;
    /* Reading takes whole bytes; writing keeps 1, 7, 5 and 6 bits of them. */
    VELM_POWER_SCHED kept[VELM_POWER_SCHED_MAX];
    for (int i = 0; i < nOn; ++i)
        kept[i] = {(uint8_t)(on[i].enabled & 1), (uint8_t)(on[i].weekdayMask & 127), (uint8_t)(on[i].hour & 31),
                   (uint8_t)(on[i].minute & 63)};
    int total = VELMAutoPowerConfSet(VELM_POWER_SECTION_ON, nOn, on);
    FUZZ_CHECK(total == nOn + (nOff < 0 ? 0 : nOff), "written " + std::to_string(total));
    VELM_POWER_SCHED on2[VELM_POWER_SCHED_MAX], off2[VELM_POWER_SCHED_MAX];
    FUZZ_CHECK(VELMAutoPowerConfGet(VELM_POWER_SECTION_ON, VELM_POWER_SCHED_MAX, on2) == nOn &&
                   Equal(kept, on2, nOn),
               "power-on entries changed");
    int nOff2 = VELMAutoPowerConfGet(VELM_POWER_SECTION_OFF, VELM_POWER_SCHED_MAX, off2);
    FUZZ_CHECK(nOff2 == (nOff < 0 ? 0 : nOff), "power-off count changed");
    for (int i = 0; i < nOff2; ++i)
        FUZZ_CHECK(off2[i].enabled == (off[i].enabled & 1) && off2[i].weekdayMask == (off[i].weekdayMask & 127) &&
                       off2[i].hour == (off[i].hour & 31) && off2[i].minute == (off[i].minute & 63),
                   "power-off entry changed");
    return 0;
}
