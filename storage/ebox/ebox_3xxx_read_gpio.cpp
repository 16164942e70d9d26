#include "ebox_int.hpp"

// Selects the register with one node write, then reads the node's answer.
int VELMEBox3xxxReadGpio(EBOX_HANDLE *pHandle, int reg, unsigned *pValue)
{
    if (!pHandle || !pValue || reg == 0) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return 0;
    }
    unsigned select = pHandle->GpioRegEncode ? pHandle->GpioRegEncode(pHandle, reg) : (unsigned)reg;
    if (!VELMEBoxGpioNodeWrite(pHandle, select) || !velm::EBoxGpioNodeRead(pHandle, pValue)) {
        VLIB_ERR(VLIB_ERR_CHILD);
        return 0;
    }
    return 1;
}
