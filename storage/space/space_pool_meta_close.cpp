/*
 * Closes the store and sets fd to -1, so a repeated call closes nothing.
 */
#include <unistd.h>

#include "velm/space_meta.h"

int VELMSpacePoolMetaClose(POOL_META *meta)
{
    if (!meta)
        return -1;
    if (meta->fd < 0)
        return meta->fd;
    int rc = close(meta->fd);
    meta->fd = -1;
    return rc;
}
