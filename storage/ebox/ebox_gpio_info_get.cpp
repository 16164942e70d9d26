/*
 * Reads one GPIO register through the handle's ReadGpio slot, between Wait and Signal when lock is
 * non-zero.
 */
#include "ebox_int.hpp"

int VELMEBoxGpioInfoGet(int reg, EBOX_HANDLE *pHandle, unsigned *pValue, int lock)
{
    if (reg == 0 || !pHandle || !pValue) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return 0;
    }
    // A chip without the slot counts as success, and *pValue keeps what the caller put there.
    if (!pHandle->ReadGpio)
        return 1;
    if (lock && pHandle->Wait && !pHandle->Wait(pHandle)) {
        VLOG_ERR("Wait fail");
        return 0;
    }
    int ok = pHandle->ReadGpio(pHandle, reg, pValue);
    // A failed read still goes on to Signal, so the semaphore is given back.
    if (!ok)
        VLOG_ERR("Read GPIO fail");
    if (lock && pHandle->Signal && !pHandle->Signal(pHandle))
        VLOG_ERR("Signal fail");
    return ok ? 1 : 0;
}
