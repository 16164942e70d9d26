/*
 * Switches the deep sleep LED through the first chip behind the unit handle; a unit without that
 * chip or slot counts as done.
 */
#include "ebox_int.hpp"

int VELMEBoxUnitDeepSleepLedCtl(EBOX_HANDLE *pUnit, int on)
{
    if (!pUnit) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return 0;
    }
    EBOX_HANDLE *chip = pUnit->pNext;
    if (!chip || !chip->DeepSleepLedCtl)
        return 1;
    return chip->DeepSleepLedCtl(chip, on);
}
