/*
 * Holds the host's semaphore across the whole low, high, low pulse, so that no other holder's
 * output update slips between its writes.
 */
#include "ebox_int.hpp"
#include "platform/clock.h"

// A pulse on the buzzer-mute line (0x2000) silences the power-supply alarm.
int VELMEBox3xxxPsuBuzzerMute(EBOX_HANDLE *pHandle)
{
    int v = velm::EBoxEnter(pHandle, 0, 1, 0, 0);
    if (v != velm::kEBoxGo)
        return v;
    return velm::EBoxHeld(pHandle, velm::kEBoxLog, [&] {
        int image = 0;
        if (!VELMEBox3xxxAllInputInfoGet(pHandle, &image))
            return 0;
        // The pulse starts from a forced low, so the next write raises the line even if the image
        // had the bit set.
        unsigned low = (unsigned)image & ~0x2000u;
        if (!VELMEBoxGpioInfoSet(0, pHandle, low, 0))
            return 0;
        PLATPauseUs(10);
        if (!VELMEBoxGpioInfoSet(0, pHandle, low | 0x2000u, 0))
            return 0;
        PLATPauseUs(10);
        return VELMEBoxGpioInfoSet(0, pHandle, low, 0);
    });
}
