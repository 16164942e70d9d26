/*
 * Adds up the sectors to set aside on a disk, one term for each flag set in the request. Zero is
 * also the result for bad input or an unreadable layout version, so callers that expect a reserve
 * can treat it as failure.
 */
#include "space_prep_int.hpp"
#include "velm/partition.h"
#include "velm/space_ops.h"
#include "vlib/error.h"
#include "vlib/log.h"

uint64_t VELMSpaceDiskReservedSizeGet(const SPACE_RESERVED_REQ *pReq)
{
    if (!pReq) {
        VLOG_ERR("Bad parameters");
        return 0;
    }
    uint64_t total = 0;
    if (pReq->flags & SPACE_RESERVED_SYSTEM) {
        int version = 0;
        if (pReq->pLayoutVersion) {
            version = *pReq->pLayoutVersion;
        } else if (VELMPartitionVersionGet(&version) != 0) {
            VLOG_ERR("Failed to get layout partition, errno=0x%X", VLIBCErrGet());
            return 0;
        }
        total += VELMPartitionReservedSectorsGet(version);
    }
    if (pReq->flags & SPACE_RESERVED_TIER)
        total += SPACE_TIER_RESERVED;
    if (pReq->flags & SPACE_RESERVED_ALIGN) {
        if (pReq->ullDiskSize == 0) {
            VLOG_ERR("Bad parameters");
            return 0;
        }
        // The remainder above a multiple of 32 sectors: a disk of 1000 sectors gives 8.
        total += pReq->ullDiskSize % 32;
    }
    return total;
}
