/*
 * Asks the first chip for its redundant power state.
 */
#include "ebox_int.hpp"

int VELMEBoxUnitRedundantPowerStatGet(EBOX_HANDLE *pUnit, int *pState)
{
    if (!pUnit || !pState) {
        VLOG_ERR("Wrong parameter");
        return -1;
    }
    EBOX_HANDLE *chip = pUnit->pNext;
    if (!chip)
        return -1;
    // A chip without this operation gives 0, not -1, and leaves pState unwritten.
    if (!chip->RedundantPowerStatGet)
        return 0;
    return chip->RedundantPowerStatGet(chip, pState);
}
