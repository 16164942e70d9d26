/*
 * Finds the layout version that all disks of a list share. Each disk is checked against the
 * model's kind, and the first one that is not recognized or differs from its predecessor ends the
 * search; *pVersion is written only on success.
 */
#include "partition_int.hpp"
#include "velm/partition.h"
#include "vlib/error.h"
#include "vlib/log.h"

int VELMPartitionLayoutGetByDisk(PVLIB_SZLIST *ppDisks, int *pVersion)
{
    if (!ppDisks || !*ppDisks || (*ppDisks)->nItem == 0 || !pVersion) {
        VLOG_ERR("BAD PARAMETERS");
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    int kind = velm::PartitionModelKind();
    int last = -1;
    for (int i = 0; i < (*ppDisks)->nItem; ++i) {
        const char *disk = VLIBCSzListGet(*ppDisks, i);
        int version = 0;
        if (VELMPartitionCheckLayout(disk, kind, &version) != 1) {
            VLOG_ERR("Partition layout is not recognized on disk '%s'", disk);
            return -1;
        }
        // Still -1 for the first disk, which has nothing to match and sets the version for the
        // rest.
        if (last != -1 && version != last) {
            VLOG_ERR("Partition layout is not the same of disk '%s' (layout version: %d), last "
                     "version layout is '%d'",
                     disk, version, last);
            return -1;
        }
        last = version;
    }
    *pVersion = last;
    return 0;
}
