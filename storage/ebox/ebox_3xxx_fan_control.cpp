#include "ebox_int.hpp"

// Levels 1 to 9 map to the two fan control lines 0x20 and 0x400.
int VELMEBox3xxxFanControl(EBOX_HANDLE *pHandle, unsigned level)
{
    int v = velm::EBoxEnter(pHandle, 0, 1, 0, 0);
    if (v != velm::kEBoxGo)
        return v;
    unsigned bits;
    if (level == 1)
        bits = 0x420;
    else if (level >= 2 && level <= 4)
        bits = 0x400;
    else if (level == 5)
        bits = 0x20;
    else if (level >= 6 && level <= 9)
        bits = 0;
    else {
        VLOG_ERR("Unsupport fan control");
        return 0;
    }
    return velm::EBox3xxxImageUpdate(pHandle, 0x420, bits);
}
