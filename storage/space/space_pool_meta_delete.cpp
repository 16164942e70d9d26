/*
 * Deletes the record of a key from a group's store, opened read-write because the header count is
 * rewritten too. A key that has no record counts as success, since only a negative result becomes
 * -1.
 */
#include <fcntl.h>

#include "velm/space_meta.h"
#include "vlib/log.h"

int VELMSpacePoolMetaDelete(const char *vgPath, const char *key)
{
    if (!vgPath || !key) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    POOL_META meta;
    POOL_META_OPERATORS ops;
    if (VELMSpacePoolMetaOpen(vgPath, O_RDWR, &meta, &ops) != 0) {
        VLOG_ERR("Failed to read meta operator: %s, errno=%m", vgPath);
        return -1;
    }
    int rc = ops.PoolMetaDelete(&meta, key);
    if (rc < 0)
        VLOG_ERR("Failed to delete meta: %s (key: %s)", vgPath, key);
    VELMSpacePoolMetaClose(&meta);
    return rc < 0 ? -1 : 0;
}
