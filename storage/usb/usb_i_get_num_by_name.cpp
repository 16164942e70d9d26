/*
 * Finds the bus and device number of a USB device name from the last two slash-separated parts of
 * its value in the hot-plug table.
 */
#include <stdlib.h>
#include <string.h>

#include "velm/usb.h"
#include "vlib/kvfile.h"
#include "vlib/log.h"
#include "vlib/root.h"
#include "vlib/walk.hpp"

namespace {

constexpr const char *kFunc = "VELMUSBIGetNumByName";

}  // namespace

int VELMUSBIGetNumByName(const char *szName, int *pBus, int *pDevice)
{
    if (!szName || !pBus || !pDevice) {
        VLIBCLog(LOG_ERR, "%s(%d): parameter error", kFunc, __LINE__);
        return -1;
    }
    char value[256] = "";
    if (vlib::TmpGetKeyValue("/tmp/usbtab", szName, value, sizeof(value), 0) <= 0) {
        VLIBCLog(LOG_ERR, "%s(%d): fail to get the value for key [%s]", kFunc, __LINE__, szName);
        return -1;
    }
    char *last = strrchr(value, '/');
    char *prev = nullptr;
    if (last) {
        *last = '\0';
        // The last slash is cut for a moment so that strrchr finds the one before it. A value
        // ending in "/001/004" gives bus 1 and device 4; with fewer than two slashes prev stays
        // null and the value is refused.
        prev = strrchr(value, '/');
        *last = '/';
    }
    if (!prev) {
        VLIBCLog(LOG_ERR, "%s(%d): format error, szValue = [%s]", kFunc, __LINE__, value);
        return -1;
    }
    *pDevice = atoi(last + 1);
    *pBus = atoi(prev + 1);
    return 0;
}
