/*
 * Turns a mode of 0 to 2 into bits of field 0x1800 and updates only that field.
 */
#include "ebox_int.hpp"

int VELMEBox3xxxLedRaidReadyControl(EBOX_HANDLE *pHandle, int mode)
{
    int v = velm::EBoxEnter(pHandle, 0, 1, 0, 0);
    if (v != velm::kEBoxGo)
        return v;
    static const unsigned kBits[] = {0, 0x800, 0x1000};
    // This check guards the index into the three-entry table.
    if (mode < 0 || mode > 2) {
        VLOG_ERR("Unsupport raid ready led control");
        return 0;
    }
    return velm::EBox3xxxImageUpdate(pHandle, 0x1800, kBits[mode]);
}
