/*
 * Reads bit 0x20 of register 20, the same bit VELMEBox9705PowerBtnDisableSet writes; -1 means the
 * read failed.
 */
#include "ebox_int.hpp"

int VELMEBox9705IsPowerBtnDisabled(EBOX_HANDLE *pHandle)
{
    int v = velm::EBoxEnter(pHandle, -1, 0, VLIB_ERR_BAD_PARAM, VLIB_ERR_CHILD);
    if (v != velm::kEBoxGo)
        return v;
    unsigned word = 0;
    if (!VELMEBoxGpioInfoGet(20, pHandle, &word, 1)) {
        VLIB_ERR(VLIB_ERR_CHILD);
        return -1;
    }
    return (word & 0x20) ? 1 : 0;
}
