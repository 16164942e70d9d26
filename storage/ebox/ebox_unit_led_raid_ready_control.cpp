/*
 * Hands the mode to the first chip; 0 when it has no such control.
 */
#include "ebox_int.hpp"

int VELMEBoxUnitLedRaidReadyControl(EBOX_HANDLE *pUnit, int mode)
{
    EBOX_HANDLE *chip = pUnit ? pUnit->pNext : nullptr;
    if (!chip || !chip->LedRaidReadyControl)
        return 0;
    return chip->LedRaidReadyControl(chip, mode);
}
