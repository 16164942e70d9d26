/*
 * Tells a device's size in 512-byte sectors, or 0 when it cannot be found. The byte size is tried
 * first; if that fails or is under one sector, the driver's sector count is used.
 */
#include <fcntl.h>
#include <unistd.h>

#include "platform/blockdev.h"
#include "velm/space_prep.h"
#include "vlib/root.h"

uint64_t SpaceDevSizeGet(const char *szDevice)
{
    if (!szDevice)
        return 0;
    int fd = open(vlib::HostPath(szDevice).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    uint64_t bytes = 0;
    uint64_t sectors = 0;
    if (PLATBlockDevSize64(fd, &bytes) == 0 && bytes / 512 != 0) {
        sectors = bytes / 512;
    } else {
        unsigned long count = 0;
        if (PLATBlockDevSectors(fd, &count) == 0)
            sectors = count;
    }
    close(fd);
    return sectors;
}
