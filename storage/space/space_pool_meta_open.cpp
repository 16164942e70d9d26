#include <fcntl.h>
#include <stdio.h>

#include <string>

#include "space_int.hpp"
#include "vlib/root.h"
#include "vlib/szhash.h"

namespace {

/* Texts that fit a field with its NUL; "@deleted" would turn a record into a free one. */
bool TextStorable(const char *text)
{
    return strnlen(text, POOL_META_TEXT_SIZE) < POOL_META_TEXT_SIZE;
}

struct Record {
    char key[POOL_META_TEXT_SIZE + 1];
    char value[POOL_META_TEXT_SIZE + 1];
    off_t start;
};

bool RecordRead(POOL_META *meta, Record &rec)
{
    rec.start = lseek(meta->fd, 0, SEEK_CUR);
    if (rec.start < 0 || velm::PoolMetaTextRead(meta->fd, rec.key, POOL_META_TEXT_SIZE) != 0 ||
        velm::PoolMetaTextRead(meta->fd, rec.value, POOL_META_TEXT_SIZE) != 0) {
        VLOG_ERR("failed to read meta from %s ", meta->szPath);
        return false;
    }
    return true;
}

bool IsFree(const Record &rec)
{
    return strcmp(rec.key, POOL_META_DELETED) == 0;
}

enum class Match { Key, Value };

/* Walks the live records from the current position until stop says so: 1 when it did,
 * 0 after count live records, -1 on a read failure. */
template <typename Stop>
int WalkLive(POOL_META *meta, Record &rec, Stop stop)
{
    for (uint32_t live = 0; live < meta->header.count;) {
        if (!RecordRead(meta, rec))
            return -1;
        if (IsFree(rec))
            continue;
        ++live;
        if (stop(rec))
            return 1;
    }
    return 0;
}

int FindLive(POOL_META *meta, Match by, const char *text, Record &rec)
{
    return WalkLive(meta, rec, [&](const Record &r) {
        return strcmp(by == Match::Key ? r.key : r.value, text) == 0;
    });
}

bool HeaderRewrite(POOL_META *meta)
{
    if (lseek(meta->fd, 0, SEEK_SET) != 0 || VELMSpacePoolMetaHeaderSet(meta) != 0) {
        VLOG_ERR("failed to set meta header");
        return false;
    }
    return true;
}

int BadParameters(bool setCode)
{
    VLOG_ERR("Bad parameters");
    if (setCode)
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
    return -1;
}

/* The walk covers every live record, so a key is never stored twice; the record goes into
 * the first free record, or after the live ones. */
int PoolMetaAdd(POOL_META *meta, const char *key, const char *value)
{
    if (!meta || !key || !value)
        return BadParameters(false);
    if (!TextStorable(key) || !TextStorable(value) || strcmp(key, POOL_META_DELETED) == 0)
        return BadParameters(true);
    Record rec;
    off_t freeAt = -1;
    for (uint32_t live = 0; live < meta->header.count;) {
        if (!RecordRead(meta, rec))
            return -1;
        if (IsFree(rec)) {
            if (freeAt < 0)
                freeAt = rec.start;
            continue;
        }
        ++live;
        if (strcmp(rec.key, key) == 0) {
            VLIB_ERR(0x2100);
            return -1;
        }
    }
    if (freeAt >= 0 && lseek(meta->fd, freeAt, SEEK_SET) != freeAt) {
        VLOG_ERR("failed to lseek meta (%s,%s)", key, value);
        return -1;
    }
    if (velm::PoolMetaTextWrite(meta->fd, key, POOL_META_TEXT_SIZE) != 0 ||
        velm::PoolMetaTextWrite(meta->fd, value, POOL_META_TEXT_SIZE) != 0) {
        VLOG_ERR("failed to write meta (%s,%s)", key, value);
        return -1;
    }
    ++meta->header.count;
    return HeaderRewrite(meta) ? 0 : -1;
}

/* Get and GetKey: the value of the record with the key, or the key of the first with the
 * value, cut to size - 1. */
int CopyOf(POOL_META *meta, Match by, const char *text, char *buf, int size)
{
    if (!meta || !text || !buf || size <= 0)
        return BadParameters(by == Match::Key);
    Record rec;
    int found = FindLive(meta, by, text, rec);
    if (found == 1)
        snprintf(buf, size, "%s", by == Match::Key ? rec.value : rec.key);
    return found;
}

int PoolMetaGet(POOL_META *meta, const char *key, char *buf, int size)
{
    return CopyOf(meta, Match::Key, key, buf, size);
}

int PoolMetaGetKey(POOL_META *meta, const char *value, char *buf, int size)
{
    return CopyOf(meta, Match::Value, value, buf, size);
}

int PoolMetaUpdate(POOL_META *meta, const char *key, const char *value)
{
    if (!meta || !key || !value)
        return BadParameters(true);
    if (!TextStorable(value))
        return BadParameters(true);
    Record rec;
    int found = FindLive(meta, Match::Key, key, rec);
    if (found != 1)
        return found;
    off_t at = rec.start + POOL_META_TEXT_SIZE;
    if (lseek(meta->fd, at, SEEK_SET) != at) {
        VLOG_ERR("failed to lseek meta (%s,%s)", key, value);
        return -1;
    }
    if (velm::PoolMetaTextWrite(meta->fd, value, POOL_META_TEXT_SIZE) != 0) {
        VLOG_ERR("failed to write meta (%s,%s)", key, value);
        return -1;
    }
    return 1;
}

int PoolMetaDelete(POOL_META *meta, const char *key)
{
    if (!meta || !key)
        return BadParameters(true);
    Record rec;
    int found = FindLive(meta, Match::Key, key, rec);
    if (found != 1)
        return found;
    if (lseek(meta->fd, rec.start, SEEK_SET) != rec.start) {
        VLOG_ERR("failed to lseek meta (key: %s)", key);
        return -1;
    }
    if (velm::PoolMetaTextWrite(meta->fd, POOL_META_DELETED, POOL_META_TEXT_SIZE) != 0) {
        VLOG_ERR("failed to delete meta (%s)", key);
        return -1;
    }
    --meta->header.count;
    return HeaderRewrite(meta) ? 1 : -1;
}

int PoolMetaEnum(POOL_META *meta, PVLIB_SZHASH *ppHash)
{
    if (!meta || !ppHash || !*ppHash)
        return BadParameters(true);
    Record rec;
    // The walk stops only when the map cannot take a record.
    int rc = WalkLive(meta, rec, [&](const Record &r) { return VLIBCSzHashSetValue(ppHash, r.key, r.value) < 0; });
    return rc == 0 ? 0 : -1;
}

const POOL_META_OPERATORS kOperatorsV1 = {PoolMetaAdd,    PoolMetaGet,    PoolMetaGetKey,
                                          PoolMetaUpdate, PoolMetaDelete, PoolMetaEnum};

int OpenFailed(POOL_META *meta)
{
    close(meta->fd);
    meta->fd = -1;
    return -1;
}

}  // namespace

int VELMSpacePoolMetaOpen(const char *vgPath, int openFlags, POOL_META *meta, POOL_META_OPERATORS *ops)
{
    if (!vgPath || !meta || !ops) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    meta->fd = -1;
    // A path that does not fit is refused: a cut one would name another device.
    int len = snprintf(meta->szPath, sizeof(meta->szPath), "%s/" POOL_META_AREA, vgPath);
    if (len < 0 || len >= (int)sizeof(meta->szPath)) {
        meta->szPath[0] = '\0';
        VLOG_ERR("Bad parameters");
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    meta->fd = open(vlib::HostPath(meta->szPath).c_str(), openFlags | O_CLOEXEC);
    if (meta->fd < 0) {
        VLOG_ERR("Failed to open path: %s, errno=%m", meta->szPath);
        return -1;
    }
    memset(&meta->header, 0, sizeof(meta->header));
    if (VELMSpacePoolMetaHeaderRead(meta->fd, &meta->header) != 0) {
        VLOG_ERR("failed to ReadHeader of pool meta operators");
        return OpenFailed(meta);
    }
    if (strcmp(meta->header.szMagic, POOL_META_MAGIC) != 0) {
        VLOG_ERR("bad magic number: %s", meta->header.szMagic);
        return OpenFailed(meta);
    }
    if (meta->header.version != POOL_META_VERSION) {
        VLOG_ERR("failed to init pool meta operators, version: %u", meta->header.version);
        return OpenFailed(meta);
    }
    *ops = kOperatorsV1;
    return 0;
}
