/*
 * Presses the button line only when the enclosure's state is known and differs from the wanted
 * one. The semaphore is held from press to release, so an off press keeps other holders' output
 * updates waiting for 7 s.
 */
#include "ebox_int.hpp"
#include "platform/clock.h"

// A press of the power-button line 0x10 of register 20: 5 ms switches the enclosure on,
// 7 s forces it off.
int VELMEBox9705PowerControl(EBOX_HANDLE *pHandle, int on)
{
    int v = velm::EBoxEnter(pHandle, 0, 1, VLIB_ERR_BAD_PARAM, VLIB_ERR_CHILD);
    if (v != velm::kEBoxGo)
        return v;
    if (!pHandle->IsPowerOn) {
        VLIB_ERR(VELM_ERR_NO_OPERATION);
        return 0;
    }
    unsigned select = 0;
    if (!velm::EBox9705Select(pHandle, 20, &select))
        return 0;
    int want = on ? 1 : 0;
    int state = pHandle->IsPowerOn(pHandle, nullptr);
    if (state == -1) {
        VLIB_ERR(VLIB_ERR_CHILD);
        return 0;
    }
    // An enclosure already in the wanted state gives 0, the same result as a failure, and the
    // button is not pressed.
    if (state == want)
        return 0;
    return velm::EBoxHeld(pHandle, velm::kEBoxCode, [&] {
        if (!VELMEBoxGpioInfoSet(20, pHandle, select | 0x10, 0)) {
            VLIB_ERR(VLIB_ERR_CHILD);
            return 0;
        }
        PLATPauseMs(want ? 5 : 7000);
        if (!VELMEBoxGpioInfoSet(20, pHandle, select, 0)) {
            VLIB_ERR(VLIB_ERR_CHILD);
            return 0;
        }
        return 1;
    });
}
