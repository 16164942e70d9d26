/*
 * A positive error state is answered as two delivering supplies without a register read; otherwise
 * the power state is checked before the supply lines of register 18.
 */
#include "ebox_int.hpp"

// Bits 0 and 1 of *pState: power supplies 1 and 2 deliver; the result counts them.
int VELMEBox9705RedundantPowerStatGet(EBOX_HANDLE *pHandle, int *pState)
{
    if (!pHandle || !pState) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    int state = velm::EBoxErrorState(pHandle);
    if (state < 0) {
        VLIB_ERR(VLIB_ERR_CHILD);
        return -1;
    }
    if (state > 0) {
        *pState = 3;
        return 2;
    }
    *pState = 0;
    if (!pHandle->IsPowerOn) {
        VLIB_ERR(VELM_ERR_NO_OPERATION);
        return -1;
    }
    int on = pHandle->IsPowerOn(pHandle, nullptr);
    // Off gives 0 and unknown gives -1, both with *pState left at 0.
    if (on <= 0)
        return on;
    unsigned word = 0;
    if (!VELMEBoxGpioInfoGet(18, pHandle, &word, 1)) {
        VLIB_ERR(VLIB_ERR_CHILD);
        return -1;
    }
    *pState = ((word & 0x40) ? 1 : 0) | ((word & 0x80) ? 2 : 0);
    // Word 0xC0 gives state 3 and a count of 2; 0x80 gives state 2 and a count of 1.
    return ((*pState & 1) ? 1 : 0) + ((*pState & 2) ? 1 : 0);
}
