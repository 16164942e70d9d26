#include "platform/pm.h"

namespace {

unsigned int gSemKeyBase = PLAT_PM_SEM_KEY_BASE;

}  // namespace

key_t PlatPmSemKey(int hostNo)
{
    return (key_t)(gSemKeyBase + (unsigned int)hostNo);
}

void PlatPmSemKeyBaseSet(unsigned int uBase)
{
    gSemKeyBase = uBase ? uBase : PLAT_PM_SEM_KEY_BASE;
}
