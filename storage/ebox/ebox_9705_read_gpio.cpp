#include "ebox_int.hpp"

// Bits 0x300 frame a request; dropping 0x200 latches the register into the answer.
int VELMEBox9705ReadGpio(EBOX_HANDLE *pHandle, int reg, unsigned *pValue)
{
    if (!pHandle || !pValue) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return 0;
    }
    unsigned select = 0;
    if (!velm::EBox9705Select(pHandle, reg, &select))
        return 0;
    unsigned word = select | 0x300;
    if (!VELMEBoxGpioNodeWrite(pHandle, word) || !VELMEBoxGpioNodeWrite(pHandle, word & ~0x200u) ||
        !velm::EBoxGpioNodeRead(pHandle, pValue) || !VELMEBoxGpioNodeWrite(pHandle, word)) {
        VLIB_ERR(VLIB_ERR_CHILD);
        return 0;
    }
    return 1;
}
