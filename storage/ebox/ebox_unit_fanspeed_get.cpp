/*
 * Asks the first chip alone; 1 when it has no FanSpeedGet.
 */
#include "ebox_int.hpp"

int VELMEBoxUnitFanSpeedGet(EBOX_HANDLE *pUnit)
{
    EBOX_HANDLE *chip = pUnit ? pUnit->pNext : nullptr;
    if (!chip || !chip->FanSpeedGet)
        return 1;
    return chip->FanSpeedGet(chip);
}
