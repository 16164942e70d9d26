// Releases a disk record.
#include <stdlib.h>

#include "velm/disk.h"

void VELMDiskInfoFree(DISK_INFO *pInfo)
{
    free(pInfo);
}
