/*
 * Reads through the first chip; on the 0 fallback pValue is not written.
 */
#include "ebox_int.hpp"

int VELMEBoxUnitReadGpio(EBOX_HANDLE *pUnit, int reg, unsigned *pValue)
{
    EBOX_HANDLE *chip = pUnit ? pUnit->pNext : nullptr;
    if (!chip || !chip->ReadGpio)
        return 0;
    return chip->ReadGpio(chip, reg, pValue);
}
