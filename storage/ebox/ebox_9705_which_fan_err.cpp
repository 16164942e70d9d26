/*
 * Cuts register 18 down to as many low bits as the enclosure has fans; one that is not known to be
 * on reports no fault.
 */
#include "ebox_int.hpp"

// The low bits of register 18 are the fans' fault lines.
int VELMEBox9705WhichFanErr(EBOX_HANDLE *pHandle, const unsigned * /*pInput*/)
{
    int v = velm::EBoxEnter(pHandle, -1, 0, VLIB_ERR_BAD_PARAM, VLIB_ERR_CHILD);
    if (v != velm::kEBoxGo)
        return v;
    if (!pHandle->IsPowerOn || !pHandle->FanNumGet) {
        VLIB_ERR(VELM_ERR_NO_OPERATION);
        return -1;
    }
    if (pHandle->IsPowerOn(pHandle, nullptr) <= 0)
        return 0;
    int count = pHandle->FanNumGet(pHandle);
    if (count <= 0)
        return count;
    unsigned word = 0;
    if (!VELMEBoxGpioInfoGet(18, pHandle, &word, 1)) {
        VLIB_ERR(VLIB_ERR_CHILD);
        return -1;
    }
    // Three fans give mask 0x7, which drops the power and supply bits 0x20 to 0x80. The fixed mask
    // from 31 fans on avoids an overlong shift and keeps the result from turning negative like an
    // error.
    unsigned mask = count >= 31 ? 0x7fffffffu : (1u << count) - 1;
    return (int)(word & mask);
}
