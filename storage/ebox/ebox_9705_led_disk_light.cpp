#include "ebox_int.hpp"

// Line 0x40 of register 17 is low while the disk lights are on.
int VELMEBox9705LedDiskLight(EBOX_HANDLE *pHandle, int on)
{
    int v = velm::EBoxEnter(pHandle, 0, 0, VLIB_ERR_BAD_PARAM, VLIB_ERR_CHILD);
    if (v != velm::kEBoxGo)
        return v;
    unsigned select = 0;
    if (!velm::EBox9705Select(pHandle, 17, &select))
        return 0;
    return velm::EBox9705RegUpdate(pHandle, 17, select, 0x40, on ? 0 : 0x40);
}
