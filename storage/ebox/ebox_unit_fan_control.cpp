/*
 * Forwards the fan level to the first chip; 0 without one.
 */
#include "ebox_int.hpp"

int VELMEBoxUnitFanControl(EBOX_HANDLE *pUnit, unsigned level)
{
    EBOX_HANDLE *chip = pUnit ? pUnit->pNext : nullptr;
    if (!chip || !chip->FanControl)
        return 0;
    return chip->FanControl(chip, level);
}
