#include "ebox_int.hpp"

int VELMEBox9705LedDiskStatusControl(EBOX_HANDLE *pHandle, int status, unsigned disk)
{
    int v = velm::EBoxEnter(pHandle, 0, 1, VLIB_ERR_BAD_PARAM, VELM_ERR_NO_OPERATION);
    if (v != velm::kEBoxGo)
        return v;
    unsigned select = 0;
    if (!velm::EBox9705Select(pHandle, 17, &select))
        return 0;
    if (!pHandle->MaxDiskGet) {
        VLIB_ERR(VELM_ERR_NO_OPERATION);
        return 0;
    }
    int count = pHandle->MaxDiskGet(pHandle);
    // Only the five status lines are LEDs: a higher bit would drive the buzzer, the
    // disk lights or the deep-sleep LED.
    if (count == 0 || disk >= (unsigned)count || disk >= velm::kEBoxDiskLeds)
        return 0;
    if (status != EBOX_LED_DISK_OFF && status != EBOX_LED_DISK_ON) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return 0;
    }
    unsigned bit = 1u << disk;
    return velm::EBox9705RegUpdate(pHandle, 17, select, bit, status == EBOX_LED_DISK_ON ? bit : 0);
}
