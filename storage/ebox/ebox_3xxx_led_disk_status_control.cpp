#include "ebox_int.hpp"

int VELMEBox3xxxLedDiskStatusControl(EBOX_HANDLE *pHandle, int status, unsigned disk)
{
    int v = velm::EBoxEnter(pHandle, 0, 1, 0, 0);
    if (v != velm::kEBoxGo)
        return v;
    if (!pHandle->MaxDiskGet) {
        VLOG_ERR("MaxDiskGet is not implemented");
        return 0;
    }
    int count = pHandle->MaxDiskGet(pHandle);
    // Only the five status lines are LEDs: a higher bit would drive a fan or the power
    // button, so a count a chip cannot tell (-1) admits no more than those.
    if (count == 0 || disk >= (unsigned)count || disk >= velm::kEBoxDiskLeds)
        return 0;
    if (status != EBOX_LED_DISK_OFF && status != EBOX_LED_DISK_ON) {
        VLOG_ERR("Unsupport disk status led control");
        return 0;
    }
    unsigned bit = 1u << disk;
    return velm::EBox3xxxImageUpdate(pHandle, bit, status == EBOX_LED_DISK_ON ? bit : 0);
}
