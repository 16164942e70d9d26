/*
 * Reports bit 0x20 of register 5 as 1 or 0, or -1 when the read fails.
 */
#include "ebox_int.hpp"

int VELMEBox3826SwitchModeGet(EBOX_HANDLE *pHandle)
{
    int v = velm::EBoxEnter(pHandle, -1, -2, VLIB_ERR_BAD_PARAM, 0);
    // The one early result that sets an error code here before it is returned.
    if (v == -2)
        VLIB_ERR(VLIB_ERR_CHILD);
    if (v != velm::kEBoxGo)
        return v;
    unsigned word = 0;
    if (!VELMEBoxGpioInfoGet(5, pHandle, &word, 1))
        return -1;
    return (word & 0x20) ? 1 : 0;
}
