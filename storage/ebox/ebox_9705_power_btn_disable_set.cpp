/*
 * Writes bit 0x20 of register 20 only when IsPowerBtnDisabled reports another state than the one
 * wanted.
 */
#include "ebox_int.hpp"

int VELMEBox9705PowerBtnDisableSet(EBOX_HANDLE *pHandle, int disable)
{
    int v = velm::EBoxEnter(pHandle, 0, 1, VLIB_ERR_BAD_PARAM, VLIB_ERR_CHILD);
    if (v != velm::kEBoxGo)
        return v;
    unsigned select = 0;
    if (!velm::EBox9705Select(pHandle, 20, &select))
        return 0;
    if (!pHandle->IsPowerBtnDisabled) {
        VLIB_ERR(VELM_ERR_NO_OPERATION);
        return 0;
    }
    // A nonzero argument becomes exactly 1, which the comparison and the shift below rely on.
    int want = disable ? 1 : 0;
    int current = pHandle->IsPowerBtnDisabled(pHandle);
    if (current == -1) {
        VLIB_ERR(VLIB_ERR_CHILD);
        return 0;
    }
    if (current == want)
        return 1;
    // 1 << 5 is 0x20, so the value stays inside the field.
    return velm::EBox9705RegUpdate(pHandle, 20, select, 0x20, (unsigned)want << 5);
}
