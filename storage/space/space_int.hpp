// Private helpers of the space family: the field transfers of the pool metadata store.
#ifndef VELM_SPACE_INT_HPP
#define VELM_SPACE_INT_HPP

#include <errno.h>
#include <stdint.h>
#include <string.h>
#include <unistd.h>

#include "velm/space_meta.h"
#include "vlib/log.h"

namespace velm {

/* Tests: cuts every wait for a space action lock to at most seconds (-1: waits as asked). */
void SpaceLockWaitCapSet(int seconds);

/* Reads a text field of width bytes into buf (width + 1 bytes), always terminated within
 * the field. */
inline int PoolMetaTextRead(int fd, char *buf, int width)
{
    if (fd < 0 || !buf) {
        VLOG_ERR("bad parameters");
        return -1;
    }
    ssize_t got = read(fd, buf, width);
    if (got != width) {
        VLOG_ERR("Failed to velm-block string: ret = %d(total should be %d), errno=%m", (int)got, width);
        return -1;
    }
    buf[width] = '\0';
    return 0;
}

/* Writes text as a field of width bytes, filled up with NUL bytes. */
inline int PoolMetaTextWrite(int fd, const char *text, int width)
{
    if (fd < 0 || !text) {
        VLOG_ERR("bad paramters");
        return -1;
    }
    char field[POOL_META_TEXT_SIZE] = {};
    if (width < 0 || width > (int)sizeof(field)) {
        VLOG_ERR("bad field width %d", width);
        return -1;
    }
    memcpy(field, text, strnlen(text, (size_t)width));
    ssize_t put = write(fd, field, width);
    if (put != width) {
        VLOG_ERR("Failed to write string: ret = %d(total should be %d), errno=%m", (int)put, width);
        return -1;
    }
    return 0;
}

inline int PoolMetaIntRead(int fd, uint32_t *value)
{
    if (fd < 0 || !value) {
        VLOG_ERR("bad parameters");
        return -1;
    }
    unsigned char b[4];
    ssize_t got = read(fd, b, 4);
    if (got != 4) {
        VLOG_ERR("Failed to velm-block int: ret = %d(total should be %d), errno=%m", (int)got, 4);
        return -1;
    }
    *value = (uint32_t)b[0] << 24 | (uint32_t)b[1] << 16 | (uint32_t)b[2] << 8 | b[3];
    return 0;
}

inline int PoolMetaIntWrite(int fd, uint32_t value)
{
    if (fd < 0) {
        VLOG_ERR("bad paramters");
        return -1;
    }
    unsigned char b[4] = {(unsigned char)(value >> 24), (unsigned char)(value >> 16),
                          (unsigned char)(value >> 8), (unsigned char)value};
    ssize_t put = write(fd, b, 4);
    if (put != 4) {
        VLOG_ERR("Failed to write string: ret = %d(total should be %d), errno=%m", (int)put, 4);
        return -1;
    }
    return 0;
}

}  // namespace velm

#endif
