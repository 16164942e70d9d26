/*
 * Has sfdisk put an MS-DOS signature on the disk, which callers do before creating partition 1 and
 * after a clean.
 */
#include "partition_int.hpp"
#include "velm/partition.h"
#include "vlib/log.h"

int VELMPartitionTableAdd(const char *szDisk)
{
    if (!szDisk) {
        VLOG_ERR("Bad parameters");
        return -1;
    }
    int status = velm::PartitionSfdisk({"-M1", velm::PartitionDiskArg(szDisk)});
    if (status != 0) {
        VLOG_ERR("Failed to add ms-dos signature to %s, err=%d", szDisk, status);
        return -1;
    }
    return 0;
}
