/*
 * Combines the enclosure's error state with register 4: a positive state is answered as two
 * delivering supplies without reading the register.
 */
#include "ebox_int.hpp"

// Bits 0 and 1 of *pState: power supplies 1 and 2 deliver; the result counts them.
int VELMEBox3xxxRedundantPowerStatGet(EBOX_HANDLE *pHandle, int *pState)
{
    if (!pHandle || !pState)
        return -1;
    int state = velm::EBoxErrorState(pHandle);
    if (state < 0)
        return -1;
    if (state > 0) {
        *pState = 3;
        return 2;
    }
    *pState = 0;
    unsigned word = 0;
    if (!VELMEBoxGpioInfoGet(4, pHandle, &word, 1))
        return -1;
    if (!pHandle->IsPowerOn) {
        VLOG_ERR("IsPowerOn is not implemented");
        return -1;
    }
    // Only an unknown power state fails; an enclosure that is off still has its supply bits
    // reported.
    if (pHandle->IsPowerOn(pHandle, &word) == -1)
        return -1;
    *pState = ((word & 0x20) ? 1 : 0) | ((word & 0x40) ? 2 : 0);
    // Word 0x40 gives state 2 and a count of 1.
    return ((*pState & 1) ? 1 : 0) + ((*pState & 2) ? 1 : 0);
}
