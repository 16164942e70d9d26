#include <string.h>

#include "ebox_int.hpp"
#include "platform/clock.h"

namespace {

constexpr int kMaxFans = 30;

bool IsMultiChipName(const char *szName)
{
    return strcmp(szName, "Velmaris-ZT2805") == 0 || strcmp(szName, "Velmaris-ZT2805xq") == 0 ||
           strcmp(szName, "Velmaris-ZM2805") == 0;
}

bool IsPrefixOf(const char *szName, const char *szEntry)
{
    return strncmp(szEntry, szName, strlen(szName)) == 0;
}

}  // namespace

// Mask of the failed fans (bit i = fan i + 1) over three samples 100 ms apart: a fan
// counts as failed when any sample of a powered enclosure saw its fault bit.
int VELMEBox3xxxWhichFanErr(EBOX_HANDLE *pHandle, const unsigned * /*pInput*/)
{
    int v = velm::EBoxEnter(pHandle, -1, 0, 0, 0);
    if (v != velm::kEBoxGo)
        return v;
    if (!pHandle->FanNumGet)
        return -1;
    int count = pHandle->FanNumGet(pHandle);
    if (count <= 0)
        return count;
    if (count > kMaxFans)
        count = kMaxFans;
    if (!pHandle->UniqueGet)
        return -1;
    const char *name = pHandle->UniqueGet(pHandle);
    int reg = IsMultiChipName(name) ? 6 : 1;
    bool faulty[kMaxFans] = {};
    for (int sample = 0; sample < 3; ++sample) {
        unsigned word = 0;
        if (!VELMEBoxGpioInfoGet(reg, pHandle, &word, 1))
            return -1;
        if (!pHandle->IsPowerOn) {
            VLOG_ERR("IsPowerOn is not implemented");
            return -1;
        }
        if (pHandle->IsPowerOn(pHandle, &word) != 1)
            return 0;
        for (int fan = 0; fan < count; ++fan)
            faulty[fan] = faulty[fan] || ((word >> 2) >> fan & 1u);
        PLATPauseMs(100);
    }
    unsigned mask = 0;
    for (int fan = 0; fan < count; ++fan)
        mask |= faulty[fan] ? 1u << fan : 0u;
    // These two models wire their first and third fan the other way round.
    if (IsPrefixOf(name, "Velmaris-ZT2805xq") || IsPrefixOf(name, "Velmaris-ZT2805"))
        mask = (mask & ~0x5u) | ((mask & 0x1u) << 2) | ((mask & 0x4u) >> 2);
    return (int)mask;
}
