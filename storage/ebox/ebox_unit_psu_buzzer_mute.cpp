/*
 * Mutes through the first chip; -1 when the unit, chip or operation is missing.
 */
#include "ebox_int.hpp"

int VELMEBoxUnitPsuBuzzerMute(EBOX_HANDLE *pUnit)
{
    if (!pUnit) {
        VLOG_ERR("Wrong parameter");
        return -1;
    }
    EBOX_HANDLE *chip = pUnit->pNext;
    if (!chip || !chip->PsuBuzzerMute)
        return -1;
    return chip->PsuBuzzerMute(chip);
}
