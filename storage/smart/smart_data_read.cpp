// The attribute values of a disk, and its thresholds when asked. A first failed read
// enables SMART and reads again.
#include "disk/disk_int.hpp"
#include "smart_int.hpp"
#include "velm/smart.h"
#include "vlib/log.h"

namespace {

constexpr const char *kFunc = "SmartDataRead";

// Accepts a threshold block only if its 512 bytes sum to 0 modulo 256.
int ThresholdsRead(const char *szDevPath, int fd, void *thresholds)
{
    SMART_COMMAND_INTERFACE iface = SmartCommandInterfaceGet(szDevPath);
    // The order matters: the SAS interface is turned away before a request is made, and the sum is
    // taken only over a block that a successful request has filled.
    if (iface == SmartSasCommandInterface || iface(fd, SMART_REQ_THRESHOLDS, thresholds) != 0 ||
        SmartChecksum(thresholds) != 0) {
        VLIBCLog(LOG_ERR, "%s(%d) read threshhold %s fail", kFunc, __LINE__, szDevPath);
        return -1;
    }
    return 0;
}

}  // namespace

int SmartDataRead(const char *szDevPath, void *values, void *thresholds)
{
    if (!szDevPath || !values) {
        VLIBCLog(LOG_ERR, "%s(%d) Bad parameter", kFunc, __LINE__);
        return -1;
    }
    velm::Fd fd(velm::SmartDeviceOpen(szDevPath));
    if (!fd.ok()) {
        VLIBCLog(LOG_ERR, "%s(%d) open device %s fail", kFunc, __LINE__, szDevPath);
        return -1;
    }
    if (SmartValuesRead(szDevPath, fd.get(), values) != 0) {
        if (SmartEnable(szDevPath, fd.get()) != 0) {
            VLIBCLog(LOG_ERR, "%s(%d) enable smart %s fail", kFunc, __LINE__, szDevPath);
            return -1;
        }
        // Repeating the read is harmless to the byte order, since SmartValuesRead converts the
        // fields only after its request has succeeded.
        if (SmartValuesRead(szDevPath, fd.get(), values) != 0) {
            VLIBCLog(LOG_ERR, "%s(%d) read value %s fail", kFunc, __LINE__, szDevPath);
            return -1;
        }
    }
    // A threshold failure fails the whole call although values is already filled; a caller that
    // needs only the attributes passes null.
    if (thresholds && ThresholdsRead(szDevPath, fd.get(), thresholds) != 0)
        return -1;
    return 0;
}
