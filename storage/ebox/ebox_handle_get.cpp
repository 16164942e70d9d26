// A chip handle: the operation set of the chip's family, filled by its role (master or
// not) and its enclosure model.
#include <string.h>

#include <initializer_list>

#include "ebox_int.hpp"

namespace {

// The unique pointer refers to the buffer of the VELMEBoxHandleGet call that built the Chip, so a
// Chip must not outlive that call.
struct Chip {
    velm::EBoxFamily family;
    bool master;
    const char *unique;
};

// Whole codes are compared, case included: "ZT2805" does not match "ZT2805xq".
bool IsOneOf(const char *szCode, std::initializer_list<const char *> codes)
{
    for (const char *code : codes) {
        if (strcmp(szCode, code) == 0)
            return true;
    }
    return false;
}

// These are the codes marked multiChip in the model table, split by family; a new multi-chip model
// has to be entered in both places.
bool MultiChip(const Chip &chip)
{
    if (chip.family == velm::kEBox3xxx)
        return IsOneOf(chip.unique, {"ZT2805", "ZT2805xq", "ZM2805"});
    return IsOneOf(chip.unique, {"ZT2808", "ZT2808xq"});
}

// The slots every chip of a served model has.
void FillCommon(EBOX_HANDLE *h, const Chip &chip)
{
    if (chip.family == velm::kEBox3xxx) {
        h->GpioRegEncode = VELMEBox3xxxGpioRegEncode;
        h->ReadGpio = VELMEBox3xxxReadGpio;
        h->WriteGpio = VELMEBox3xxxWriteGpio;
        h->IsPowerOn = VELMEBox3xxxIsPowerOn;
        h->UniqueGet = VELMEBox3xxxUniqueGet;
        h->LedDiskStatusControl = VELMEBox3xxxLedDiskStatusControl;
        h->LedDiskStatusAllControl = VELMEBox3xxxLedDiskStatusAllControl;
    } else {
        h->GpioRegEncode = VELMEBox9705GpioRegEncode;
        h->ReadGpio = VELMEBox9705ReadGpio;
        h->WriteGpio = VELMEBox9705WriteGpio;
        h->IsPowerOn = VELMEBox9705IsPowerOn;
        h->UniqueGet = VELMEBox9705UniqueGet;
        h->LedDiskStatusControl = VELMEBox9705LedDiskStatusControl;
        h->LedDiskStatusAllControl = VELMEBox9705LedDiskStatusAllControl;
        // Set for this family only; on a 3xxx chip the slot stays null.
        h->LedDiskLight = VELMEBox9705LedDiskLight;
    }
    h->VendorIdGet = VELMEBoxVendorIdGet;
    h->DeviceIdGet = VELMEBoxDeviceIdGet;
    h->DeviceListGet = VELMEBoxDeviceListGet;
    h->ErrorProcessGet = VELMEBoxHostInfoErrorProcessGet;
    h->HasDeviceList = VELMEBoxHasDeviceList;
    h->MaxDiskGet = VELMEBoxMaxDiskGet;
    // Both families share the same semaphore functions, so 9705 chips are locked through the 3xxx
    // pair too.
    h->Wait = VELMEBox3xxxWait;
    h->Signal = VELMEBox3xxxSignal;
}

// Slots for functions of the whole enclosure, which only its master chip gets.
void FillMaster3xxx(EBOX_HANDLE *h, const Chip &chip, bool multi)
{
    // The models with more than one fan: the table gives the multi-chip ones of this family 4 and
    // ZM705 2, the rest 1.
    bool fans = multi || strcmp(chip.unique, "ZM705") == 0;
    h->WhichFanErr = fans ? VELMEBox3xxxWhichFanErr : VELMEBox3xxxOneFanErr;
    h->FanSpeedGet = VELMEBox3xxxFanSpeedGet;
    h->PowerControl = VELMEBox3xxxPowerControl;
    h->LedRaidReadyControl = VELMEBox3xxxLedRaidReadyControl;
    h->FanControl = VELMEBox3xxxFanControl;
    h->FanNumGet = VELMEBoxFanNumGet;
    if (multi) {
        h->RedundantPowerStatGet = VELMEBox3xxxRedundantPowerStatGet;
        h->PsuBuzzerMute = VELMEBox3xxxPsuBuzzerMute;
    }
    // On other 3xxx models these three slots stay null, so callers must test them before use.
    if (IsOneOf(chip.unique, {"ZM705", "ZM309"})) {
        h->PowerBtnDisableSet = VELMEBox3826PowerBtnDisableSet;
        h->IsPowerBtnDisabled = VELMEBox3826IsPowerBtnDisabled;
        h->SwitchModeGet = VELMEBox3826SwitchModeGet;
    }
}

void FillMaster9705(EBOX_HANDLE *h, bool multi)
{
    h->WhichFanErr = VELMEBox9705WhichFanErr;
    h->FanSpeedGet = VELMEBox9705FanSpeedGet;
    h->PowerControl = VELMEBox9705PowerControl;
    h->LedRaidReadyControl = VELMEBox9705LedRaidReadyControl;
    h->FanControl = VELMEBox9705FanControl;
    h->FanNumGet = VELMEBoxFanNumGet;
    if (multi) {
        h->RedundantPowerStatGet = VELMEBox9705RedundantPowerStatGet;
        h->PsuBuzzerMute = VELMEBox9705PsuBuzzerMute;
    }
    // Unlike on the 3xxx family, each 9705 master gets the power button and switch slots, whatever
    // its model.
    h->PowerBtnDisableSet = VELMEBox9705PowerBtnDisableSet;
    h->IsPowerBtnDisabled = VELMEBox9705IsPowerBtnDisabled;
    h->SwitchModeGet = VELMEBox9705SwitchModeGet;
    h->DeepSleepLedCtl = VELMEBox9705DeepSleepLedCtl;
}

// A chip that is neither master nor part of a multi-chip model keeps all its slots null.
// VELMEBoxHandleGet still succeeds for it, but host enumeration then drops the host because
// VendorIdGet is missing.
void FillSlots(EBOX_HANDLE *h, const Chip &chip)
{
    bool multi = MultiChip(chip);
    // Only the further chips of a multi-chip model are driven on their own.
    if (!chip.master && !multi)
        return;
    FillCommon(h, chip);
    if (!chip.master)
        return;
    if (chip.family == velm::kEBox3xxx)
        FillMaster3xxx(h, chip, multi);
    else
        FillMaster9705(h, multi);
}

}  // namespace

// Fills the handle from the info node of the host: checks that a unit is there, reads the three
// identifying keys, picks the family by device id and sets the slots. Returns 1 or 0. The handle
// is cleared once the first checks pass, so a later failure leaves it zeroed.
int VELMEBoxHandleGet(const char *szHostPath, EBOX_HANDLE *pHandle, int hostNo)
{
    if (!szHostPath || !pHandle || !VELMEBoxHostHasUnit(szHostPath))
        return 0;
    // Slots that are not filled below must read as null, since callers test them. This also clears
    // pNext, so a handle with others chained behind it must not be passed in.
    memset(pHandle, 0, sizeof(*pHandle));
    char info[EBOX_PATH_MAX], gpio[EBOX_PATH_MAX];
    if (!velm::EBoxNodePath(szHostPath, EBOX_INFO_NODE, info) ||
        !velm::EBoxNodePath(szHostPath, EBOX_GPIO_NODE, gpio))
        return 0;
    char deviceId[EBOX_ID_MAX], emid[EBOX_ID_MAX], unique[EBOX_ID_MAX];
    if (!VELMEBoxInfoKeyGet("deviceid", info, deviceId, sizeof(deviceId)) ||
        !VELMEBoxInfoKeyGet("EMID", info, emid, sizeof(emid)) ||
        !VELMEBoxInfoKeyGet("Unique", info, unique, sizeof(unique)))
        return 0;
    // The master is the chip whose "EMID" is exactly "0"; the family is settled just below.
    Chip chip{velm::kEBoxNone, strcmp(emid, "0") == 0, unique};
    if (VELMEBoxIs3xxx(deviceId))
        chip.family = velm::kEBox3xxx;
    else if (VELMEBoxIs9705(deviceId))
        chip.family = velm::kEBox9705;
    else
        return 0;
    FillSlots(pHandle, chip);
    pHandle->hostNo = hostNo;
    memcpy(pHandle->szGpioPath, gpio, sizeof(gpio));
    memcpy(pHandle->szInfoPath, info, sizeof(info));
    // Replaces the zero left by the memset, so that before the semaphore is obtained the field
    // does not look like id 0.
    pHandle->Semid = -1;
    // A missing semaphore is only logged, and the handle is still returned as good.
    if (!VELMEBox3xxxSemGet(pHandle, &pHandle->Semid))
        VLOG_ERR("init public member Semid fail\n");
    return 1;
}
