/*
 * Derives a semaphore key as a settable base plus the host number: base 0x100 and host 3 give
 * 0x103.
 */
#include "platform/pm.h"

namespace {

unsigned int gSemKeyBase = PLAT_PM_SEM_KEY_BASE;

}  // namespace

unsigned int PlatPmSemKey(int hostNo)
{
    return gSemKeyBase + (unsigned int)hostNo;
}

void PlatPmSemKeyBaseSet(unsigned int uBase)
{
    // Zero restores the default base.
    gSemKeyBase = uBase ? uBase : PLAT_PM_SEM_KEY_BASE;
}
