/*
 * Writes magic, version and count in the order VELMSpacePoolMetaHeaderRead takes them, at the
 * current position, so the caller must seek to the start of the store first.
 */
#include "space_int.hpp"

int VELMSpacePoolMetaHeaderSet(POOL_META *meta)
{
    if (!meta || meta->fd < 0) {
        VLOG_ERR("bad paramters");
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    const POOL_META_HEADER &h = meta->header;
    // One byte more than the field, so the text ends even when szMagic fills it.
    char magic[sizeof(h.szMagic) + 1];
    memcpy(magic, h.szMagic, sizeof(h.szMagic));
    magic[sizeof(h.szMagic)] = '\0';
    if (velm::PoolMetaTextWrite(meta->fd, magic, sizeof(h.szMagic)) != 0) {
        VLOG_ERR("failed to write magic (%s)", magic);
        return -1;
    }
    if (velm::PoolMetaIntWrite(meta->fd, h.version) != 0) {
        VLOG_ERR("failed to write version (%u)", h.version);
        return -1;
    }
    if (velm::PoolMetaIntWrite(meta->fd, h.count) != 0) {
        VLOG_ERR("failed to write counts (%u)", h.count);
        return -1;
    }
    return 0;
}
