/*
 * Passes the setting to the first chip; 0 for a null unit or a missing operation.
 */
#include "ebox_int.hpp"

int VELMEBoxUnitPowerBtnDisableSet(EBOX_HANDLE *pUnit, int disable)
{
    if (!pUnit) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return 0;
    }
    EBOX_HANDLE *chip = pUnit->pNext;
    if (!chip || !chip->PowerBtnDisableSet)
        return 0;
    return chip->PowerBtnDisableSet(chip, disable);
}
