#include "ebox_int.hpp"

// The register argument is not used: the word carries its select bits.
int VELMEBoxGpioInfoSet(int /*reg*/, EBOX_HANDLE *pHandle, unsigned word, int lock)
{
    if (!pHandle) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return 0;
    }
    if (!pHandle->WriteGpio)
        return 1;
    if (lock && pHandle->Wait && !pHandle->Wait(pHandle)) {
        VLOG_ERR("Wait fail");
        return 0;
    }
    int ok = pHandle->WriteGpio(pHandle, word);
    if (!ok)
        VLOG_ERR("Write GPIO fail");
    if (lock && pHandle->Signal && !pHandle->Signal(pHandle))
        VLOG_ERR("Signal fail");
    return ok ? 1 : 0;
}
