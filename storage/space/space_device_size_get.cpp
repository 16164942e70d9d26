/*
 * Stores the size of a device in bytes in pullSize and returns 0, or -1 on failure. The descriptor
 * is closed before the result is tested, so neither outcome leaves it open.
 */
#include <fcntl.h>
#include <unistd.h>

#include "platform/blockdev.h"
#include "velm/space.h"
#include "vlib/error.h"
#include "vlib/log.h"
#include "vlib/root.h"

int VELMSpaceDeviceSizeGet(const char *szDevPath, uint64_t *pullSize)
{
    if (!szDevPath || !pullSize) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    int fd = open(vlib::HostPath(szDevPath).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        VLIB_ERR(VLIB_ERR_OPEN);
        return -1;
    }
    int rc = PLATBlockDevSize64(fd, pullSize);
    close(fd);
    if (rc != 0) {
        VLOG_ERR("Failed to get size of device : %s , errno = %m", szDevPath);
        return -1;
    }
    return 0;
}
