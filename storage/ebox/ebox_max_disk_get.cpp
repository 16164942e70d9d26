/*
 * Gives the disks per chip, or -1 while the chip is in error.
 */
#include "ebox_int.hpp"

int VELMEBoxMaxDiskGet(EBOX_HANDLE *pHandle)
{
    if (!pHandle || velm::EBoxErrorState(pHandle) != 0 || !pHandle->UniqueGet)
        return -1;
    return velm::EBoxModelDisks(pHandle);
}
