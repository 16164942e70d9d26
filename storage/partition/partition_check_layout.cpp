/*
 * Tells whether a disk's first two partitions follow a known layout for the given kind and this
 * model. Both entries are read first, then compared with the table; 1 means a match, 0 none, and
 * -1 that the disk could not be listed.
 */
#include <syslog.h>

#include "partition_int.hpp"
#include "velm/partition.h"
#include "vlib/error.h"
#include "vlib/log.h"

int VELMPartitionCheckLayout(const char *szDisk, int kind, int *pVersion)
{
    if (!szDisk)
        return 0;
    int buildin = velm::PartitionModelBuildin();
    PARTITION_ENTRY disk[2];
    for (int n = 1; n <= 2; ++n) {
        uint64_t start = 0;
        unsigned type = 0;
        int64_t sectors = RCPartitionConfigs(n, szDisk, &start, &type);
        // Only a partition the listing says is not there makes the disk follow no layout.
        if (sectors < 0 && VLIBCErrGet() != VLIB_ERR_NOT_FOUND) {
            VLOG_ERR("Failed to list partition [%d] of %s [0x%04X]", n, szDisk, VLIBCErrGet());
            return -1;
        }
        if (sectors < 0) {
            VLOG(LOG_DEBUG, "%s: dont contain partition [%d]", szDisk, n);
            return 0;
        }
        // Partitions count from 1 and the array from 0, so partition 2 lands in disk[1].
        disk[n - 1] = PARTITION_ENTRY{(int64_t)start, sectors, type};
    }
    for (const PARTITION_LAYOUT &row : gPartitionLayouts) {
        if (row.kind != kind || row.buildin != buildin)
            continue;
        // Start, length and type must be equal in both partitions; one sector of difference rules
        // the row out.
        bool same = true;
        for (int i = 0; i < 2; ++i)
            same = same && row.part[i].start == disk[i].start &&
                   row.part[i].sectors == disk[i].sectors && row.part[i].type == disk[i].type;
        if (same) {
            if (pVersion)
                *pVersion = row.version;
            return 1;
        }
    }
    return 0;
}
