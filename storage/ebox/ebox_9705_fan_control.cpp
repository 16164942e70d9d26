/*
 * Gets the select bits of register 20 first, then turns the level into two bits and updates only
 * those.
 */
#include "ebox_int.hpp"

// Levels 1 to 9 map to the fan level field 0x3 of register 20.
int VELMEBox9705FanControl(EBOX_HANDLE *pHandle, unsigned level)
{
    int v = velm::EBoxEnter(pHandle, 0, 1, VLIB_ERR_BAD_PARAM, VLIB_ERR_CHILD);
    if (v != velm::kEBoxGo)
        return v;
    unsigned select = 0;
    if (!velm::EBox9705Select(pHandle, 20, &select))
        return 0;
    // Higher levels give smaller values: 1 gives 0x3, 3 gives 0x2, 5 gives 0x1 and 7 gives 0.
    unsigned bits;
    if (level == 1)
        bits = 0x3;
    else if (level >= 2 && level <= 4)
        bits = 0x2;
    else if (level == 5)
        bits = 0x1;
    else if (level >= 6 && level <= 9)
        bits = 0;
    else {
        // Level 0 and levels above 9 end here, before the semaphore is taken.
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return 0;
    }
    return velm::EBox9705RegUpdate(pHandle, 20, select, 0x3, bits);
}
