/*
 * Sets or clears the whole disk LED field in one update that keeps the other output lines as they
 * were.
 */
#include "ebox_int.hpp"

int VELMEBox3xxxLedDiskStatusAllControl(EBOX_HANDLE *pHandle, int status)
{
    int v = velm::EBoxEnter(pHandle, 0, 1, 0, 0);
    if (v != velm::kEBoxGo)
        return v;
    // Other status values are refused before the semaphore is taken.
    if (status != EBOX_LED_DISK_OFF && status != EBOX_LED_DISK_ON) {
        VLOG_ERR("Unsupport disk status led control");
        return 0;
    }
    unsigned field = velm::kEBoxDiskLedField;
    return velm::EBox3xxxImageUpdate(pHandle, field, status == EBOX_LED_DISK_ON ? field : 0);
}
