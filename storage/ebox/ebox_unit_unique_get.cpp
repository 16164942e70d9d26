/*
 * Names the unit after its first chip, with "Unknown" as fallback.
 */
#include "ebox_int.hpp"

const char *VELMEBoxUnitUniqueGet(EBOX_HANDLE *pUnit)
{
    EBOX_HANDLE *chip = pUnit ? pUnit->pNext : nullptr;
    if (!chip || !chip->UniqueGet)
        return "Unknown";
    return chip->UniqueGet(chip);
}
