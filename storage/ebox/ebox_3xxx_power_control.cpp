#include "ebox_int.hpp"
#include "platform/clock.h"

// A press of the enclosure's power button: 5 ms switches it on, 7 s forces it off.
int VELMEBox3xxxPowerControl(EBOX_HANDLE *pHandle, int on)
{
    int v = velm::EBoxEnter(pHandle, 0, 1, 0, 0);
    if (v != velm::kEBoxGo)
        return v;
    if (!pHandle->IsPowerOn) {
        VLOG_ERR("IsPowerOn is not implemented");
        return 0;
    }
    int want = on ? 1 : 0;
    int state = pHandle->IsPowerOn(pHandle, nullptr);
    if (state == -1 || state == want)
        return 0;
    return velm::EBoxHeld(pHandle, velm::kEBoxLog, [&] {
        if (!VELMEBoxGpioInfoSet(0, pHandle, 0x40, 0))
            return 0;
        PLATPauseMs(want ? 5 : 7000);
        return VELMEBoxGpioInfoSet(0, pHandle, 0, 0);
    });
}
