// A unit handle: dispatchers over the chip handles chained behind it.
#include <stdlib.h>
#include <string.h>

#include "ebox_int.hpp"

namespace {

// Each entry takes the unit handle itself and finds its chips through pNext, so callers use a unit
// and a chip through the same pointers.
void FillDispatchers(EBOX_HANDLE *h)
{
    h->GpioRegEncode = VELMEBoxUnitGpioRegEncode;
    h->ReadGpio = VELMEBoxUnitReadGpio;
    h->WriteGpio = VELMEBoxUnitWriteGpio;
    h->IsPowerOn = VELMEBoxUnitIsPowerOn;
    h->WhichFanErr = VELMEBoxUnitWhichFanErr;
    h->FanSpeedGet = VELMEBoxUnitFanSpeedGet;
    h->UniqueGet = VELMEBoxUnitUniqueGet;
    h->PowerControl = VELMEBoxUnitPowerControl;
    h->LedRaidReadyControl = VELMEBoxUnitLedRaidReadyControl;
    h->LedDiskStatusControl = VELMEBoxUnitLedDiskStatusControl;
    h->LedDiskStatusAllControl = VELMEBoxUnitLedDiskStatusAllControl;
    h->FanControl = VELMEBoxUnitFanControl;
    // This entry, DeviceIdGet and HasDeviceList have no unit variant; VELMEBoxVendorIdGet reads
    // the szInfoPath held in the handle it is given.
    h->VendorIdGet = VELMEBoxVendorIdGet;
    h->DeviceIdGet = VELMEBoxDeviceIdGet;
    h->RedundantPowerStatGet = VELMEBoxUnitRedundantPowerStatGet;
    h->DeviceListGet = VELMEBoxUnitDiskPathGet;
    h->ErrorProcessGet = VELMEBoxUnitErrorProcessGet;
    h->HasDeviceList = VELMEBoxHasDeviceList;
    h->MaxDiskGet = VELMEBoxUnitDiskCountGet;
    h->FanNumGet = VELMEBoxUnitFanNumGet;
    h->Wait = VELMEBoxUnitWait;
    h->Signal = VELMEBoxUnitSignal;
    h->PsuBuzzerMute = VELMEBoxUnitPsuBuzzerMute;
    h->PowerBtnDisableSet = VELMEBoxUnitPowerBtnDisableSet;
    h->IsPowerBtnDisabled = VELMEBoxUnitIsPowerBtnDisabled;
    h->IsSupportPowerBtnDisable = VELMEBoxUnitIsSupportPowerBtnDisable;
    h->SwitchModeGet = VELMEBoxUnitSwitchModeGet;
    h->DeepSleepLedCtl = VELMEBoxUnitDeepSleepLedCtl;
    h->LedDiskLight = VELMEBoxUnitLedDiskLight;
}

}  // namespace

// Fills the caller's handle and hangs one blank chip behind it; 1 on success, 0 on failure.
int VELMEBoxUnitHandleGet(const char *szHostPath, EBOX_HANDLE *pHandle, int hostNo)
{
    if (!szHostPath || !pHandle)
        return 0;
    // Clears pNext too, so a handle used before must have had its chain released.
    memset(pHandle, 0, sizeof(*pHandle));
    char info[EBOX_PATH_MAX], gpio[EBOX_PATH_MAX];
    if (!velm::EBoxNodePath(szHostPath, EBOX_INFO_NODE, info) ||
        !velm::EBoxNodePath(szHostPath, EBOX_GPIO_NODE, gpio))
        return 0;
    char deviceId[EBOX_ID_MAX];
    // Only device ids that one of the two model checks accepts become a unit.
    if (!VELMEBoxInfoKeyGet("deviceid", info, deviceId, sizeof(deviceId)) ||
        (!VELMEBoxIs3xxx(deviceId) && !VELMEBoxIs9705(deviceId)))
        return 0;
    FillDispatchers(pHandle);
    pHandle->hostNo = hostNo;
    memcpy(pHandle->szGpioPath, gpio, sizeof(gpio));
    memcpy(pHandle->szInfoPath, info, sizeof(info));
    // A semaphore failure is only logged and the handle stays usable, because unit operations do
    // not lock at unit level.
    pHandle->Semid = -1;
    if (!VELMEBox3xxxSemGet(pHandle, &pHandle->Semid))
        VLOG_ERR("init public member Semid fail\n");
    // The chip starts zeroed: until its pointers are filled, the dispatchers find no operation in
    // it and give their fallback values.
    pHandle->pNext = (EBOX_HANDLE *)calloc(1, sizeof(EBOX_HANDLE));
    return pHandle->pNext ? 1 : 0;
}
