#include <stdio.h>
#include <string.h>

#include "velm/disk.h"
#include "vlib/error.h"

int VELMDiskPartitionNumGet(const char *szName, char *szDisk, int cbDisk)
{
    if (!szName || !szDisk || cbDisk <= 0) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    // The longest leading run without a digit 1 to 9 is the disk, the number after it
    // the partition: a '0' belongs to the name, so "md0" has no partition number.
    char format[32];
    snprintf(format, sizeof(format), "%%%d[^1-9]%%d", cbDisk - 1);
    memset(szDisk, 0, (size_t)cbDisk);
    if (cbDisk == 1)
        return strcmp(szName, "") == 0 ? 0 : -1;
    int number = 0;
    int matched = sscanf(szName, format, szDisk, &number);
    if (matched < 1)
        return -1;
    if (strcmp(szDisk, szName) == 0)
        return 0;
    return matched == 2 ? number : -1;
}
