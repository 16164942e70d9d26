// The size of a device in 512-byte sectors; an empty bay (ENXIO) is an answer.
#include <errno.h>
#include <fcntl.h>

#include "disk_int.hpp"
#include "platform/blockdev.h"
#include "velm/disk.h"
#include "vlib/log.h"

int VELMDiskSizeGet(const char *szDevPath, uint64_t *pSectors)
{
    if (!szDevPath || !pSectors) {
        VLOG_ERR("bad paramters");
        return -1;
    }
    velm::Fd fd(velm::DiskDeviceOpen(szDevPath, O_RDONLY));
    if (!fd.ok()) {
        if (errno == ENXIO)
            return 0;
        VLOG_ERR("Failed to open %s, errno=%m", szDevPath);
        return -1;
    }
    uint64_t bytes = 0;
    if (PLATBlockDevSize64(fd.get(), &bytes) != 0) {
        VLOG_ERR("Failed to ioctl %s, errno=%m", szDevPath);
        return -1;
    }
    *pSectors = bytes / 512;
    return 1;
}
