/*
 * Puts /dev/ in front of the name from VELMDiskDevicePartitionNameGet, so sdb and /dev/sdb with
 * number 3 both give /dev/sdb3; a path too long for the buffer fails.
 */
#include <stdio.h>

#include "velm/disk.h"
#include "vlib/log.h"

int VELMDiskDevicePartitionPathGet(const char *szDisk, int number, char *szPath, int cbPath)
{
    if (!szDisk || !szPath || cbPath <= 0 || number < 1) {
        VLOG_ERR("out put szPartitionPath can not be NULL and path length can't be zero");
        return -1;
    }
    char name[32];
    if (VELMDiskDevicePartitionNameGet(szDisk, number, name, sizeof(name)) != 0) {
        VLOG_ERR("fail to get device partition name");
        return -1;
    }
    if (snprintf(szPath, (size_t)cbPath, "%s/%s", "/dev", name) >= cbPath)
        return -1;
    return 0;
}
