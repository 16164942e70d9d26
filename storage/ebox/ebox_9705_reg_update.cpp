// The read-modify-write of a 9705 output register under the host's semaphore.
#include "ebox_int.hpp"

// Callers run this before EBox9705RegUpdate, so that a missing encoder or an unselectable register
// fails before the semaphore is taken. *pSelect is written only on success.
bool velm::EBox9705Select(EBOX_HANDLE *pHandle, int reg, unsigned *pSelect)
{
    if (!pHandle->GpioRegEncode) {
        VLIB_ERR(VELM_ERR_NO_OPERATION);
        return false;
    }
    unsigned select = pHandle->GpioRegEncode(pHandle, reg);
    // VELMEBox9705GpioRegEncode shifts its selects left by 10, so none of them can equal 255.
    if (select == 255) {
        VLIB_ERR(VLIB_ERR_CHILD);
        return false;
    }
    *pSelect = select;
    return true;
}

int velm::EBox9705RegUpdate(EBOX_HANDLE *pHandle, int reg, unsigned select, unsigned field,
                            unsigned bits)
{
    // Read and write share one hold; otherwise two writers could each put back the other's old
    // bits.
    return EBoxHeld(pHandle, kEBoxCode, [&] {
        unsigned current = 0;
        if (!VELMEBoxGpioInfoGet(reg, pHandle, &current, 0)) {
            VLIB_ERR(VLIB_ERR_CHILD);
            return 0;
        }
        // The bits must lie inside the field: current 0x13 with field 0x3 and bits 0x1 becomes
        // 0x11, plus the select bits.
        if (!VELMEBoxGpioInfoSet(reg, pHandle, (current & ~field) | bits | select, 0)) {
            VLIB_ERR(VLIB_ERR_CHILD);
            return 0;
        }
        return 1;
    });
}
