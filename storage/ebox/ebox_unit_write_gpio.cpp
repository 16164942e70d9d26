/*
 * Writes the word through the first chip; 0 without one.
 */
#include "ebox_int.hpp"

int VELMEBoxUnitWriteGpio(EBOX_HANDLE *pUnit, unsigned word)
{
    EBOX_HANDLE *chip = pUnit ? pUnit->pNext : nullptr;
    if (!chip || !chip->WriteGpio)
        return 0;
    return chip->WriteGpio(chip, word);
}
