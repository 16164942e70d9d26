/*
 * Reads register 17 once and writes it three times, with bit 0x20 low, high and low. One hold of
 * the semaphore covers it all, so the value read cannot go stale through another holder's update.
 */
#include "ebox_int.hpp"
#include "platform/clock.h"

// A pulse on the buzzer-mute line 0x20 of register 17 silences the power-supply alarm.
int VELMEBox9705PsuBuzzerMute(EBOX_HANDLE *pHandle)
{
    int v = velm::EBoxEnter(pHandle, 0, 1, VLIB_ERR_BAD_PARAM, VLIB_ERR_CHILD);
    if (v != velm::kEBoxGo)
        return v;
    unsigned select = 0;
    if (!velm::EBox9705Select(pHandle, 17, &select))
        return 0;
    return velm::EBoxHeld(pHandle, velm::kEBoxCode, [&] {
        unsigned value = 0;
        if (!VELMEBoxGpioInfoGet(17, pHandle, &value, 0)) {
            VLIB_ERR(VLIB_ERR_CHILD);
            return 0;
        }
        // A value of 0x23 gives 0x03 for the low word and 0x23 for the high one, each with the
        // select bits added.
        unsigned low = select | (value & ~0x20u);
        const unsigned pulse[] = {low, low | 0x20u, low};
        for (int i = 0; i < 3; ++i) {
            // The waits fall only between writes, two in all.
            if (i > 0)
                PLATPauseUs(10);
            if (!VELMEBoxGpioInfoSet(17, pHandle, pulse[i], 0)) {
                VLIB_ERR(VLIB_ERR_CHILD);
                return 0;
            }
        }
        return 1;
    });
}
