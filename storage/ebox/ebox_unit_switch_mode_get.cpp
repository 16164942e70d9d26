/*
 * Asks the first chip for its switch mode; -1 when it cannot be asked.
 */
#include "ebox_int.hpp"

int VELMEBoxUnitSwitchModeGet(EBOX_HANDLE *pUnit)
{
    if (!pUnit) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    EBOX_HANDLE *chip = pUnit->pNext;
    if (!chip || !chip->SwitchModeGet)
        return -1;
    return chip->SwitchModeGet(chip);
}
