// The read-modify-write of the 3xxx output word under the host's semaphore.
#include "ebox_int.hpp"

int velm::EBox3xxxImageUpdate(EBOX_HANDLE *pHandle, unsigned field, unsigned bits,
                              EBoxReport report)
{
    return EBoxHeld(pHandle, report, [&] {
        int image = 0;
        if (!VELMEBox3xxxAllInputInfoGet(pHandle, &image))
            return 0;
        return VELMEBoxGpioInfoSet(0, pHandle, ((unsigned)image & ~field) | bits, 0);
    });
}
