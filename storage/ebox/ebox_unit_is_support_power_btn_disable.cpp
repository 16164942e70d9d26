/*
 * Tells support from the first chip's IsPowerBtnDisabled pointer, without calling it.
 */
#include "ebox_int.hpp"

int VELMEBoxUnitIsSupportPowerBtnDisable(EBOX_HANDLE *pUnit)
{
    if (!pUnit) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    if (!pUnit->pNext)
        return -1;
    return pUnit->pNext->IsPowerBtnDisabled ? 1 : 0;
}
