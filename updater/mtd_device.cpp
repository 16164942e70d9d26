// Geometry, erase and lock of whole MTD devices.
#include <errno.h>
#include <fcntl.h>
#include <string.h>

#include <sys/ioctl.h>
#include <mtd/mtd-user.h>

#include "mtd_log.hpp"
#include "updt/mtd.h"
#include "vlib/error.h"

// Answers questions about one MTD device and changes it as a whole, with a single ioctl for each
// request. The geometry query holds its handle in a guard that closes it on each return. Erase,
// lock and unlock all pass through WholeDeviceRequest, which takes the length from the device
// itself through OpenWithInfo, so a caller cannot name a smaller range. Failures log a line, set a
// VLIB error and return -1.
static_assert(sizeof(mtd_info_user) == VELM_MTD_INFO_SIZE, "mtd_info_user is 32 bytes");

namespace {

struct Device {
    PLAT_MTD *mtd;
    explicit Device(const char *path, int flags) : mtd(PlatMtdOpen(path, flags)) {}
    ~Device() { PlatMtdClose(mtd); }
    // A copy would close the same handle a second time when it went out of scope.
    Device(const Device &) = delete;
    Device &operator=(const Device &) = delete;
};

}  // namespace

int VELMMTDGetDeviceInfo(const char *szDevice, void *pBuf, int cbBuf)
{
    if (!szDevice || !pBuf || cbBuf < VELM_MTD_INFO_SIZE) {
        MTD_LOG("parameter error");
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    // Clears the caller's whole buffer, not just the 32 bytes filled later: after a failed open or
    // ioctl it holds zeros, but after a parameter error it is untouched.
    memset(pBuf, 0, (size_t)cbBuf);
    Device dev(szDevice, O_RDONLY);
    if (!dev.mtd) {
        MTD_LOG("fail to open mtd device, errno = %d", errno);
        VLIB_ERR(VLIB_ERR_OPEN);
        return -1;
    }
    mtd_info_user info;
    memset(&info, 0, sizeof(info));
    if (PlatMtdIoctl(dev.mtd, MEMGETINFO, &info) != 0) {
        MTD_LOG("fail to get mtd size, errno = %d", errno);
        VLIB_ERR(VLIB_ERR_IO);
        return -1;
    }
    memcpy(pBuf, &info, sizeof(info));
    return 0;
}

// Opens the device read-write and asks its size; the caller logs nothing more on failure.
static PLAT_MTD *OpenWithInfo(const char *szDevice, mtd_info_user &info, const char *szFunc,
                              int line)
{
    PLAT_MTD *mtd = PlatMtdOpen(szDevice, O_RDWR);
    if (!mtd) {
        VLIBCLog(LOG_ERR, "%s(%d): fail to open mtd device %s, errno = %d", szFunc, line,
                 szDevice, errno);
        VLIB_ERR(VLIB_ERR_OPEN);
        return nullptr;
    }
    memset(&info, 0, sizeof(info));
    if (PlatMtdIoctl(mtd, MEMGETINFO, &info) != 0) {
        VLIBCLog(LOG_ERR, "%s(%d): Could not get MTD device info for %s, errno = %d", szFunc,
                 line, szDevice, errno);
        VLIB_ERR(VLIB_ERR_IO);
        // A null result leaves the caller no handle to close, so it is closed here; on success the
        // caller owns it.
        PlatMtdClose(mtd);
        return nullptr;
    }
    return mtd;
}

// One request over the whole device (from 0 over its size), with its failure line.
static int WholeDeviceRequest(const char *szDevice, unsigned long request, const char *szFailure,
                              const char *szFunc, int line)
{
    if (!szDevice) {
        VLIBCLog(LOG_ERR, "%s(%d): parameter error", szFunc, line);
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    mtd_info_user info;
    PLAT_MTD *mtd = OpenWithInfo(szDevice, info, szFunc, line);
    if (!mtd)
        return -1;
    // Start and length in bytes: a device of 4194304 bytes gives {0, 4194304}.
    erase_info_user range = {0, info.size};
    int rc = PlatMtdIoctl(mtd, request, &range);
    if (rc != 0) {
        // szFailure is the format itself, so it must take a string and then an int.
        VLIBCLog(LOG_ERR, szFailure, szDevice, errno);
        VLIB_ERR(VLIB_ERR_IO);
    }
    PlatMtdClose(mtd);
    return rc == 0 ? 0 : -1;
}

int VELMMTDErasePartition(const char *szDevice)
{
    return WholeDeviceRequest(szDevice, MEMERASE, "Could not erase MTD device: %s, errno = %d\n",
                              __func__, __LINE__);
}

int VELMMTDILock(const char *szDevice, int flag)
{
    // Only exactly 1 locks; 0, 2 or -1 unlock.
    return WholeDeviceRequest(szDevice, flag == 1 ? MEMLOCK : MEMUNLOCK,
                              "Could not lock/unlock MTD device: %s, errno = %d\n", __func__,
                              __LINE__);
}

int VELMMTDUnlock(const char *szDevice)
{
    return VELMMTDILock(szDevice, 0);
}
