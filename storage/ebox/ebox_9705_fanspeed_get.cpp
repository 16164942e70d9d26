#include "ebox_int.hpp"

// The fan level of register 20 while the enclosure is on and no fan has failed, else 1.
int VELMEBox9705FanSpeedGet(EBOX_HANDLE *pHandle)
{
    int v = velm::EBoxEnter(pHandle, 1, 6, VLIB_ERR_BAD_PARAM, 0);
    if (v != velm::kEBoxGo)
        return v;
    if (!pHandle->IsPowerOn) {
        VLIB_ERR(VELM_ERR_NO_OPERATION);
        return 1;
    }
    if (pHandle->IsPowerOn(pHandle, nullptr) <= 0)
        return 1;
    if (!pHandle->WhichFanErr) {
        VLIB_ERR(VELM_ERR_NO_OPERATION);
        return 1;
    }
    if (pHandle->WhichFanErr(pHandle, nullptr) != 0)
        return 1;
    unsigned word = 0;
    if (!VELMEBoxGpioInfoGet(20, pHandle, &word, 1)) {
        VLIB_ERR(VLIB_ERR_CHILD);
        return 1;
    }
    static const int kLevel[] = {6, 5, 4, 1};
    return kLevel[word & 0x3];
}
