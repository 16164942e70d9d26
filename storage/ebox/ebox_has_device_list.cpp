/*
 * Tells whether the chip lists any disk; a missing key and an empty list both give 0.
 */
#include "ebox_int.hpp"

int VELMEBoxHasDeviceList(EBOX_HANDLE *pHandle)
{
    char list[128];
    return VELMEBoxDeviceListGet(pHandle, list, sizeof(list)) && list[0] ? 1 : 0;
}
