/*
 * Passes the power request to the first chip; 0 without one.
 */
#include "ebox_int.hpp"

int VELMEBoxUnitPowerControl(EBOX_HANDLE *pUnit, int on)
{
    EBOX_HANDLE *chip = pUnit ? pUnit->pNext : nullptr;
    if (!chip || !chip->PowerControl)
        return 0;
    return chip->PowerControl(chip, on);
}
