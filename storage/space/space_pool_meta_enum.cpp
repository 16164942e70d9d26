/*
 * Copies the live records of a group's store into a hash that the caller must already have
 * allocated. When the walk fails, the records read before the failure stay in the hash.
 */
#include <fcntl.h>

#include "velm/space_meta.h"
#include "vlib/log.h"

int VELMSpacePoolMetaEnum(const char *vgPath, PVLIB_SZHASH *ppHash)
{
    if (!vgPath || !ppHash || !*ppHash) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    POOL_META meta;
    POOL_META_OPERATORS ops;
    if (VELMSpacePoolMetaOpen(vgPath, O_RDONLY, &meta, &ops) != 0) {
        VLOG_ERR("Failed to read meta operator: %s, errno=%m", vgPath);
        return -1;
    }
    int rc = ops.PoolMetaEnum(&meta, ppHash);
    if (rc != 0)
        VLOG_ERR("Failed to enum meta from %s", vgPath);
    VELMSpacePoolMetaClose(&meta);
    return rc == 0 ? 0 : -1;
}
