// Whether a device is there: it opens and reports a size.
#include <errno.h>
#include <fcntl.h>

#include "disk_int.hpp"
#include "platform/blockdev.h"
#include "velm/disk.h"
#include "vlib/error.h"
#include "vlib/log.h"

int VELMDiskIsExist(const char *szDevPath)
{
    if (!szDevPath) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    velm::Fd fd(velm::DiskDeviceOpen(szDevPath, O_RDONLY));
    if (!fd.ok()) {
        // An empty bay answers ENXIO, so that case stays out of the log. The result is 0 for every
        // open error.
        if (errno != ENXIO)
            VLOG_ERR("Failed to open %s, errno=%m", szDevPath);
        return 0;
    }
    uint64_t bytes = 0;
    // A device that opens but cannot tell its size counts as absent. The size itself is not looked
    // at.
    if (PLATBlockDevSize64(fd.get(), &bytes) != 0) {
        VLOG_ERR("Failed to ioctl %s, errno=%m", szDevPath);
        return 0;
    }
    return 1;
}
