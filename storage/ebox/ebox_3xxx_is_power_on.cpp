#include "ebox_int.hpp"

// Bit 0x2 of register 4 (or of the word given) is set while the enclosure is off.
int VELMEBox3xxxIsPowerOn(EBOX_HANDLE *pHandle, const unsigned *pInput)
{
    int v = velm::EBoxEnter(pHandle, -1, 1, 0, 0);
    if (v != velm::kEBoxGo)
        return v;
    unsigned word = 0;
    if (pInput)
        word = *pInput;
    else if (!VELMEBoxGpioInfoGet(4, pHandle, &word, 1))
        return -1;
    return (word & 0x2) ? 0 : 1;
}
