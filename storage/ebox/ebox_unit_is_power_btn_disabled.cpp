/*
 * Asks the first chip; 0 also stands for a null unit or a missing operation.
 */
#include "ebox_int.hpp"

int VELMEBoxUnitIsPowerBtnDisabled(EBOX_HANDLE *pUnit)
{
    if (!pUnit) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return 0;
    }
    EBOX_HANDLE *chip = pUnit->pNext;
    if (!chip || !chip->IsPowerBtnDisabled)
        return 0;
    return chip->IsPowerBtnDisabled(chip);
}
