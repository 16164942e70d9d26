#include "ebox_int.hpp"
#include "platform/clock.h"

// The fan of a one-fan enclosure has failed when a sample of a powered enclosure shows
// bit 0x1; three samples 100 ms apart ride over a slow start.
int VELMEBox3xxxOneFanErr(EBOX_HANDLE *pHandle, const unsigned *pInput)
{
    int v = velm::EBoxEnter(pHandle, -1, 0, 0, 0);
    if (v != velm::kEBoxGo)
        return v;
    for (int sample = 0; sample < 3; ++sample) {
        unsigned word = 0;
        if (pInput)
            word = *pInput;
        else if (!VELMEBoxGpioInfoGet(4, pHandle, &word, 1))
            return sample == 0 ? -1 : 0;
        if (!(word & 0x2) && (word & 0x1))
            return 1;
        PLATPauseMs(100);
    }
    return 0;
}
