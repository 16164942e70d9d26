#include "ebox_int.hpp"

// Level code 4 or 6 while the enclosure is on and its fan turns, else 1.
int VELMEBox3xxxFanSpeedGet(EBOX_HANDLE *pHandle)
{
    int v = velm::EBoxEnter(pHandle, 1, 6, 0, 0);
    if (v != velm::kEBoxGo)
        return v;
    unsigned word = 0;
    if (!VELMEBoxGpioInfoGet(4, pHandle, &word, 1))
        return 1;
    if (!pHandle->IsPowerOn) {
        VLOG_ERR("IsPowerOn is not implemented");
        return 1;
    }
    if (pHandle->IsPowerOn(pHandle, &word) == 1 && !(word & 0x1))
        return (word & 0x8) ? 4 : 6;
    return 1;
}
