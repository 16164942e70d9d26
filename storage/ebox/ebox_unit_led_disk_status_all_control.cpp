/*
 * Sends one status to each chip that can take it; the last one called gives the result.
 */
#include "ebox_int.hpp"

int VELMEBoxUnitLedDiskStatusAllControl(EBOX_HANDLE *pUnit, int status)
{
    int result = 0;
    for (EBOX_HANDLE *chip = pUnit ? pUnit->pNext : nullptr; chip; chip = chip->pNext) {
        if (chip->LedDiskStatusAllControl)
            result = chip->LedDiskStatusAllControl(chip, status);
    }
    return result;
}
