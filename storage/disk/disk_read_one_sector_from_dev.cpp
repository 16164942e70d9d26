/*
 * Reads one 512-byte sector of a device into the caller's buffer. The name may come with or
 * without /dev/; it is completed, mapped by HostPath and opened read-only. FdHolder closes the
 * device again on return.
 */
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "storage_int.hpp"
#include "velm/disk.h"
#include "velm/storage_err.h"
#include "vlib/log.h"

namespace {

constexpr const char *kFunc = "VELMReadOneSectorFromDev";

// Closes the device on every path.
struct FdHolder {
    int fd;
    ~FdHolder()
    {
        if (fd >= 0)
            close(fd);
    }
};

}  // namespace

int VELMReadOneSectorFromDev(const char *szDev, uint32_t sector, void *pBuf)
{
    if (!szDev || !pBuf) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    char dev[128];
    if (strncmp(szDev, "/dev/", 5) == 0)
        snprintf(dev, sizeof(dev), "%.127s", szDev);
    else
        snprintf(dev, sizeof(dev), "/dev/%s", szDev);
    std::string host = velm::HostPath(dev);
    FdHolder h{open(host.c_str(), O_RDONLY | O_CLOEXEC)};
    if (h.fd < 0) {
        VLIBCLog(LOG_ERR, "%s(%d): failed to open device [%s] (errno = %d)", kFunc, __LINE__, dev, errno);
        VLIB_ERR(VLIB_ERR_OPEN);
        return -1;
    }
    // 64-bit offset: sectors beyond the first 4 GiB are read where they are.
    off_t offset = (off_t)sector * 512;
    // Sector 8388608 starts at byte 4294967296, which would wrap to 0 if the product were taken in
    // 32 bits, so the cast comes before the multiplication. A freshly opened device already stands
    // at 0, so sector 0 needs no seek.
    if (sector != 0 && lseek(h.fd, offset, SEEK_SET) != offset) {
        VLIBCLog(LOG_ERR, "%s(%d): failed to seek device [%s] (errno = %d)", kFunc, __LINE__, dev, errno);
        return -1;
    }
    // pBuf must have room for 512 bytes, as no size is passed. A short read, as at the end of the
    // device, counts as a failure too.
    ssize_t n = read(h.fd, pBuf, 512);
    if (n != 512) {
        VLIBCLog(LOG_ERR, "%s(%d): failed to read device [%s] (errno = %d)", kFunc, __LINE__, dev, errno);
        VLIB_ERR(VELM_ERR_DISK_IO);
        return -1;
    }
    return 0;
}
