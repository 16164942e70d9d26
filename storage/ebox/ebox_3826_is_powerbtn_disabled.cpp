/*
 * Reads register 5 and reports bit 0x10 as 1 or 0, or -1 when the read fails.
 */
#include "ebox_int.hpp"

int VELMEBox3826IsPowerBtnDisabled(EBOX_HANDLE *pHandle)
{
    int v = velm::EBoxEnter(pHandle, -1, 0, VLIB_ERR_BAD_PARAM, 0);
    if (v != velm::kEBoxGo)
        return v;
    unsigned word = 0;
    if (!VELMEBoxGpioInfoGet(5, pHandle, &word, 1))
        return -1;
    return (word & 0x10) ? 1 : 0;
}
