#include "ebox_int.hpp"

// Bit 0x20 of register 18 is set while the enclosure is on.
int VELMEBox9705IsPowerOn(EBOX_HANDLE *pHandle, const unsigned * /*pInput*/)
{
    int v = velm::EBoxEnter(pHandle, -1, 1, VLIB_ERR_BAD_PARAM, VLIB_ERR_CHILD);
    if (v != velm::kEBoxGo)
        return v;
    unsigned word = 0;
    if (!VELMEBoxGpioInfoGet(18, pHandle, &word, 1)) {
        VLIB_ERR(VLIB_ERR_CHILD);
        return -1;
    }
    return (word & 0x20) ? 1 : 0;
}
