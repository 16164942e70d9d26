/*
 * Maps modes 0, 1 and 2 to no bit, 0x4 and 0x8 in field 0xC of register 20.
 */
#include "ebox_int.hpp"

int VELMEBox9705LedRaidReadyControl(EBOX_HANDLE *pHandle, int mode)
{
    int v = velm::EBoxEnter(pHandle, 0, 1, VLIB_ERR_BAD_PARAM, VLIB_ERR_CHILD);
    if (v != velm::kEBoxGo)
        return v;
    unsigned select = 0;
    if (!velm::EBox9705Select(pHandle, 20, &select))
        return 0;
    static const unsigned kBits[] = {0, 0x4, 0x8};
    if (mode < 0 || mode > 2) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return 0;
    }
    // The update clears both bits before it sets one, so modes 1 and 2 replace each other.
    return velm::EBox9705RegUpdate(pHandle, 20, select, 0xC, kBits[mode]);
}
