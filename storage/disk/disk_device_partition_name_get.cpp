/*
 * Builds a partition's device name by putting the number straight after the disk's name, less its
 * /dev/ prefix, so /dev/sdb and 3 give sdb3; names starting with velmboot are refused.
 */
#include <stdio.h>
#include <string.h>

#include "velm/disk.h"
#include "vlib/log.h"

int VELMDiskDevicePartitionNameGet(const char *szDisk, int number, char *szName, int cbName)
{
    if (!szDisk || !szName || cbName <= 0 || number < 1) {
        VLOG_ERR("out put szPartitionPath can not be NULL and path length can't be zero");
        return -1;
    }
    char disk[32];
    const char *name = szDisk;
    if (strncmp(szDisk, "/dev", 4) == 0) {
        name = szDisk + 4;
        if (*name == '/')
            ++name;
    }
    // snprintf returns the length it wanted to write, so 32 or more means the name was cut; 31
    // characters is the longest that passes.
    if (snprintf(disk, sizeof(disk), "%s", name) >= (int)sizeof(disk)) {
        VLOG_ERR("out put szPartitionPath can not be NULL and path length can't be zero");
        return -1;
    }
    if (strncmp(disk, "velmboot", 8) == 0) {
        VLOG_ERR("we don't generate velmboot partition name here");
        return -1;
    }
    // A name cut to the buffer would name another device.
    if (snprintf(szName, (size_t)cbName, "%s%d", disk, number) >= cbName)
        return -1;
    return 0;
}
