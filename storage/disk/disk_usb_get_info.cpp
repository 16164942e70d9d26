// The size of a disk named without "/dev/" in MiB.
#include <fcntl.h>

#include <string>

#include "disk_int.hpp"
#include "platform/blockdev.h"
#include "velm/disk.h"
#include "velm/storage_err.h"
#include "vlib/error.h"

// Returns 0 with the size, or -1 with an error code set; once the arguments pass, a failure leaves
// *pMegabytes at 0. A partial MiB is dropped: 1,572,864 bytes give 1.
int VELMDiskUSBGetInfo(const char *szDiskName, uint64_t *pMegabytes)
{
    if (!szDiskName || !pMegabytes) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    *pMegabytes = 0;
    std::string dev = std::string("/dev/") + szDiskName;
    velm::Fd fd(velm::DiskDeviceOpen(dev.c_str(), O_RDONLY));
    uint64_t bytes = 0;
    // The open is tested first, so the size query never runs on a failed descriptor.
    if (!fd.ok() || PLATBlockDevSize64(fd.get(), &bytes) != 0) {
        VLIB_ERR(VELM_ERR_DISK_IO);
        return -1;
    }
    *pMegabytes = bytes >> 20;
    return 0;
}
