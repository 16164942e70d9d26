/*
 * Asks the first chip alone; -1 when it cannot tell.
 */
#include "ebox_int.hpp"

int VELMEBoxUnitFanNumGet(EBOX_HANDLE *pUnit)
{
    EBOX_HANDLE *chip = pUnit ? pUnit->pNext : nullptr;
    if (!chip || !chip->FanNumGet)
        return -1;
    return chip->FanNumGet(chip);
}
