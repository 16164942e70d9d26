#include "ebox_int.hpp"

// Dropping 0x100 for one write strobes the word into the chip.
int VELMEBox9705WriteGpio(EBOX_HANDLE *pHandle, unsigned word)
{
    if (!pHandle) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return 0;
    }
    unsigned w = word | 0x300;
    if (!VELMEBoxGpioNodeWrite(pHandle, w) || !VELMEBoxGpioNodeWrite(pHandle, w & ~0x100u) ||
        !VELMEBoxGpioNodeWrite(pHandle, w)) {
        VLIB_ERR(VLIB_ERR_CHILD);
        return 0;
    }
    return 1;
}
