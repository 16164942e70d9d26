/*
 * Passes pInput through to the first chip; -1 when it has no such check.
 */
#include "ebox_int.hpp"

int VELMEBoxUnitWhichFanErr(EBOX_HANDLE *pUnit, const unsigned *pInput)
{
    EBOX_HANDLE *chip = pUnit ? pUnit->pNext : nullptr;
    if (!chip || !chip->WhichFanErr)
        return -1;
    return chip->WhichFanErr(chip, pInput);
}
