// The warning levels of the external storage kinds move by one place: USB takes the
// SD card's, the SD card eSATA's and eSATA the USB's, for the disk and partition levels.
#include "step_lock.hpp"
#include "step_log.hpp"
#include "updt/steps.h"
#include "vlib/kvfile.h"
#include "vlib/kvkeys.h"

namespace {

// Each key and the key whose old value it receives.
const char *const kRotation[][2] = {
    {"usb_disk_warning_percent", "sdcard_warning_percent"},
    {"sdcard_warning_percent", "esata_disk_warning_percent"},
    {"esata_disk_warning_percent", "usb_disk_warning_percent"},
    {"usb_partition_warning_percent", "sdcard_partition_warning_percent"},
    {"sdcard_partition_warning_percent", "esata_partition_warning_percent"},
    {"esata_partition_warning_percent", "usb_partition_warning_percent"},
};

}  // namespace

int UpdateDiskWarningPercent(void)
{
    steps::WritersLock lock(VLIB_LOCK_VELMINFO);
    if (!lock.Held())
        return -1;
    std::string conf = vlib::rooted(steps::kInfoConf);
    PVLIB_SZHASH pSet = VLIBCSzHashAlloc(VLIB_SZHASH_MIN_STRINGS);
    if (!pSet) {
        STEP_ERR("Out of memory");
        return -1;
    }
    // Every value is read before anything is written, so that a missing one changes nothing.
    int ret = 0;
    for (const auto &r : kRotation) {
        char szValue[32] = {0};
        if (VLIBCFileGetKeyValue(conf.c_str(), r[1], szValue, sizeof(szValue), 0) <= 0) {
            STEP_ERR("Failed to get key %s from file %s.", r[1], steps::kInfoConf);
            ret = -1;
            break;
        }
        if (VLIBCSzHashSetValue(&pSet, r[0], szValue) < 0) {
            STEP_ERR("Out of memory");
            ret = -1;
            break;
        }
    }
    if (ret == 0 && VLIBCFileSetKeys(conf.c_str(), pSet, nullptr, steps::kKvForm) < 0) {
        STEP_ERR("Failed to Set key %s to file %s.", kRotation[0][0], steps::kInfoConf);
        ret = -1;
    }
    VLIBCSzHashFree(pSet);
    return ret;
}
