/*
 * Reads magic, version and count in file order from the current position, which leaves the
 * descriptor at the first record, where the walks over the store begin.
 */
#include "space_int.hpp"

int VELMSpacePoolMetaHeaderRead(int fd, POOL_META_HEADER *header)
{
    if (fd < 0 || !header) {
        VLOG_ERR("bad parameters");
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    char magic[sizeof(header->szMagic) + 1];
    if (velm::PoolMetaTextRead(fd, magic, sizeof(header->szMagic)) != 0) {
        VLOG_ERR("failed to read magic");
        return -1;
    }
    memcpy(header->szMagic, magic, sizeof(header->szMagic));
    // The last byte is forced to NUL so that the strcmp with POOL_META_MAGIC ends inside the
    // field.
    header->szMagic[sizeof(header->szMagic) - 1] = '\0';
    if (velm::PoolMetaIntRead(fd, &header->version) != 0) {
        VLOG_ERR("failed to read version");
        return -1;
    }
    if (velm::PoolMetaIntRead(fd, &header->count) != 0) {
        VLOG_ERR("failed to read counts");
        return -1;
    }
    return 0;
}
