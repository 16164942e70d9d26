/*
 * Answers with one of two fixed paths, /dev/md2 where RAID is supported and /dev/sda3 otherwise,
 * without looking whether the device exists.
 */
#include <stdio.h>

#include "velm/disk.h"
#include "vlib/log.h"
#include "vlib/velminfo.h"

int VELMDiskFirstDataDevicePathGet(char *szDevPath, int cbDevPath)
{
    int supportRaid = VLIBCConfSupportRaid();
    if (!szDevPath || cbDevPath <= 0) {
        VLOG_ERR("out put szDevPath can not be NULL and path length can't be zero");
        return -1;
    }
    int len = supportRaid ? snprintf(szDevPath, (size_t)cbDevPath, "%s", "/dev/md2")
                          : snprintf(szDevPath, (size_t)cbDevPath, "%s/%sa3", "/dev", "sd");
    // A length equal to the buffer size already means a cut path, since the NUL needs a byte.
    return len < cbDevPath ? 0 : -1;
}
