/*
 * Passes pInput through to the first chip; -1 without an answer.
 */
#include "ebox_int.hpp"

int VELMEBoxUnitIsPowerOn(EBOX_HANDLE *pUnit, const unsigned *pInput)
{
    EBOX_HANDLE *chip = pUnit ? pUnit->pNext : nullptr;
    if (!chip || !chip->IsPowerOn)
        return -1;
    return chip->IsPowerOn(chip, pInput);
}
