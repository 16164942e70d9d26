/*
 * Looks up one record of a group's store, by key when szKey is set and otherwise by value. The
 * result is 1 with the other text of the record in buf, 0 when nothing matches, and -1 on failure.
 * A query with neither text returns 0 without opening the store.
 */
#include <fcntl.h>

#include "velm/space_meta.h"
#include "vlib/log.h"

int VELMSpacePoolMetaGet(const char *vgPath, const POOL_META_QUERY *query, char *buf, int size)
{
    if (!vgPath || !query || !buf || size <= 0) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    if (!query->szKey && !query->szValue)
        return 0;
    POOL_META meta;
    POOL_META_OPERATORS ops;
    if (VELMSpacePoolMetaOpen(vgPath, O_RDONLY, &meta, &ops) != 0) {
        VLOG_ERR("Failed to read meta operator: %s", vgPath);
        return -1;
    }
    int rc;
    if (query->szKey) {
        rc = ops.PoolMetaGet(&meta, query->szKey, buf, size);
        if (rc < 0)
            VLOG_ERR("Failed to get meta: %s (key: %s)", vgPath, query->szKey);
    } else {
        rc = ops.PoolMetaGetKey(&meta, query->szValue, buf, size);
        if (rc < 0)
            VLOG_ERR("Failed to get meta: %s (value: %s)", vgPath, query->szValue);
    }
    VELMSpacePoolMetaClose(&meta);
    return rc;
}
