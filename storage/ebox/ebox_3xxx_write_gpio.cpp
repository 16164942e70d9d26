#include "ebox_int.hpp"

int VELMEBox3xxxWriteGpio(EBOX_HANDLE *pHandle, unsigned word)
{
    if (!pHandle) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return 0;
    }
    if (pHandle->GpioDataEncode)
        word = pHandle->GpioDataEncode(pHandle, word);
    // The family's one output register is selected by register 0's word.
    if (pHandle->GpioRegEncode)
        word |= pHandle->GpioRegEncode(pHandle, 0);
    if (!VELMEBoxGpioNodeWrite(pHandle, word)) {
        VLIB_ERR(VLIB_ERR_CHILD);
        return 0;
    }
    return 1;
}
