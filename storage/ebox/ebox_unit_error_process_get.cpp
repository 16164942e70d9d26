#include "ebox_int.hpp"

// The unit is in error while any of its chips is.
int VELMEBoxUnitErrorProcessGet(EBOX_HANDLE *pUnit, int *pInError)
{
    if (!pUnit || !pInError)
        return 1;
    for (EBOX_HANDLE *chip = pUnit->pNext; chip; chip = chip->pNext) {
        if (!chip->ErrorProcessGet)
            continue;
        int inError = 0;
        if (!chip->ErrorProcessGet(chip, &inError))
            return 0;
        if (inError) {
            *pInError = 1;
            return 1;
        }
    }
    *pInError = 0;
    return 1;
}
