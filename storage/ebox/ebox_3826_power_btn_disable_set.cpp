#include "ebox_int.hpp"

int VELMEBox3826PowerBtnDisableSet(EBOX_HANDLE *pHandle, int disable)
{
    int v = velm::EBoxEnter(pHandle, 0, 1, VLIB_ERR_BAD_PARAM, 0);
    if (v != velm::kEBoxGo)
        return v;
    if (!pHandle->IsPowerBtnDisabled) {
        VLIB_ERR(VELM_ERR_NO_OPERATION);
        return 0;
    }
    int want = disable ? 1 : 0;
    int current = pHandle->IsPowerBtnDisabled(pHandle);
    if (current == -1)
        return 0;
    if (current == want)
        return 1;
    // The image update sees this line mirrored in bit 0x10 of register 5: 0x10 << 11 is 0x8000.
    return velm::EBox3xxxImageUpdate(pHandle, 0x8000, want ? 0x8000 : 0, velm::kEBoxCode);
}
