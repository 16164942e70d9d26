/*
 * Sets or clears the whole disk LED field of register 17 in one update that keeps the register's
 * other lines.
 */
#include "ebox_int.hpp"

int VELMEBox9705LedDiskStatusAllControl(EBOX_HANDLE *pHandle, int status)
{
    int v = velm::EBoxEnter(pHandle, 0, 1, VLIB_ERR_BAD_PARAM, 0);
    if (v != velm::kEBoxGo)
        return v;
    unsigned select = 0;
    // Without a register encoder the call fails here, before the status is looked at.
    if (!velm::EBox9705Select(pHandle, 17, &select))
        return 0;
    if (status != EBOX_LED_DISK_OFF && status != EBOX_LED_DISK_ON) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return 0;
    }
    unsigned field = velm::kEBoxDiskLedField;
    return velm::EBox9705RegUpdate(pHandle, 17, select, field, status == EBOX_LED_DISK_ON ? field : 0);
}
