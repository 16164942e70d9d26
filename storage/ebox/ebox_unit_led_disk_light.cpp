/*
 * Switches the disk lights chip by chip; the first failure ends the walk, leaving earlier chips
 * already switched.
 */
#include "ebox_int.hpp"

int VELMEBoxUnitLedDiskLight(EBOX_HANDLE *pUnit, int on)
{
    if (!pUnit) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return 0;
    }
    for (EBOX_HANDLE *chip = pUnit->pNext; chip; chip = chip->pNext) {
        if (chip->LedDiskLight && !chip->LedDiskLight(chip, on))
            return 0;
    }
    return 1;
}
