#include <errno.h>
#include <fcntl.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "space_int.hpp"
#include "vlib/root.h"
#include "vlib/szhash.h"

namespace {

/* Texts that fit a field with its NUL; "@deleted" would turn a record into a free one. */
bool TextStorable(const char *text)
{
    return strnlen(text, POOL_META_TEXT_SIZE) < POOL_META_TEXT_SIZE;
}

/* One record as it lies in the read-ahead block, valid during the walk; each text ends at
 * its first NUL or at the end of its field. */
struct Record {
    const char *key;
    size_t keyLen;
    const char *value;
    size_t valueLen;
    off_t start;
};

bool TextIs(const char *field, size_t len, const char *text)
{
    return strlen(text) == len && memcmp(field, text, len) == 0;
}

/* The records from the current position, read in blocks of many records instead of a read
 * per field; every record is still checked whole, and a record the file cuts short is a
 * read failure logged as the field read would log it. Settle puts the file position after
 * the last record handed out, where a field-by-field walk would have left it. */
class RecordReader {
public:
    explicit RecordReader(POOL_META *meta) : meta_(meta), block_(kBlock)
    {
        blockStart_ = lseek(meta->fd, 0, SEEK_CUR);
    }

    bool Next(Record &rec)
    {
        if (blockStart_ >= 0 && have_ - used_ < (size_t)POOL_META_RECORD_SIZE)
            Refill();
        if (blockStart_ < 0 || !Whole()) {
            VLOG_ERR("failed to read meta from %s ", meta_->szPath);
            VLIB_ERR(VLIB_ERR_READ);
            return false;
        }
        const char *p = block_.data() + used_;
        rec = {p, strnlen(p, POOL_META_TEXT_SIZE), p + POOL_META_TEXT_SIZE,
               strnlen(p + POOL_META_TEXT_SIZE, POOL_META_TEXT_SIZE), blockStart_ + (off_t)used_};
        used_ += POOL_META_RECORD_SIZE;
        return true;
    }

    bool Settle() const
    {
        off_t at = blockStart_ + (off_t)used_;
        return blockStart_ >= 0 && lseek(meta_->fd, at, SEEK_SET) == at;
    }

private:
    static constexpr size_t kBlock = 64 * (size_t)POOL_META_RECORD_SIZE;

    /* Moves the unread rest to the front and reads until the block is full or the file ends. */
    void Refill()
    {
        memmove(block_.data(), block_.data() + used_, have_ - used_);
        blockStart_ += (off_t)used_;
        have_ -= used_;
        used_ = 0;
        while (have_ < block_.size() && !end_) {
            ssize_t got = read(meta_->fd, block_.data() + have_, block_.size() - have_);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0) {
                failed_ = true;
                break;
            }
            end_ = got == 0;
            have_ += (size_t)got;
        }
    }

    /* False, with the field read's message, when the next record is not all there. */
    bool Whole() const
    {
        size_t left = have_ - used_;
        if (left >= (size_t)POOL_META_RECORD_SIZE)
            return true;
        int ret = failed_ ? -1 : (int)(left < POOL_META_TEXT_SIZE ? left : left - POOL_META_TEXT_SIZE);
        VLOG_ERR("Failed to velm-block string: ret = %d(total should be %d), errno=%m", ret, POOL_META_TEXT_SIZE);
        return false;
    }

    POOL_META *meta_;
    std::vector<char> block_;
    off_t blockStart_;
    size_t have_ = 0, used_ = 0;
    bool end_ = false, failed_ = false;
};

bool IsFree(const Record &rec)
{
    return TextIs(rec.key, rec.keyLen, POOL_META_DELETED);
}

enum class Match { Key, Value };

/* Walks the live records from the current position until stop says so: 1 when it did,
 * 0 after count live records, -1 on a read failure. */
template <typename Stop>
int WalkLive(POOL_META *meta, Record &rec, Stop stop)
{
    RecordReader reader(meta);
    int rc = 0;
    for (uint32_t live = 0; live < meta->header.count && rc == 0;) {
        if (!reader.Next(rec))
            return -1;
        if (IsFree(rec))
            continue;
        ++live;
        if (stop(rec))
            rc = 1;
    }
    return reader.Settle() ? rc : -1;
}

bool Matches(const Record &r, Match by, const char *text)
{
    return by == Match::Key ? TextIs(r.key, r.keyLen, text) : TextIs(r.value, r.valueLen, text);
}

/* The live record that matches; its texts are gone when the walk returns, its start stays. */
int FindLive(POOL_META *meta, Match by, const char *text, Record &rec)
{
    return WalkLive(meta, rec, [&](const Record &r) { return Matches(r, by, text); });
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
    RecordReader reader(meta);
    for (uint32_t live = 0; live < meta->header.count;) {
        if (!reader.Next(rec))
            return -1;
        if (IsFree(rec)) {
            if (freeAt < 0)
                freeAt = rec.start;
            continue;
        }
        ++live;
        if (TextIs(rec.key, rec.keyLen, key)) {
            VLIB_ERR(0x2100);
            return -1;
        }
    }
    if (freeAt < 0 && !reader.Settle()) {
        VLOG_ERR("failed to lseek meta (%s,%s)", key, value);
        return -1;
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
    return WalkLive(meta, rec, [&](const Record &r) {
        if (!Matches(r, by, text))
            return false;
        if (by == Match::Key)
            snprintf(buf, size, "%.*s", (int)r.valueLen, r.value);
        else
            snprintf(buf, size, "%.*s", (int)r.keyLen, r.key);
        return true;
    });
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
    int rc = WalkLive(meta, rec, [&](const Record &r) {
        return VLIBCSzHashSetValue(ppHash, std::string(r.key, r.keyLen).c_str(),
                                   std::string(r.value, r.valueLen).c_str()) < 0;
    });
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
        // A store that is not there (0x0700) is told apart from one that cannot be read.
        VLOG_ERR("Failed to open path: %s, errno=%m", meta->szPath);
        VLIB_ERR(errno == ENOENT ? VLIB_ERR_NO_FILE : VLIB_ERR_OPEN);
        return -1;
    }
    memset(&meta->header, 0, sizeof(meta->header));
    if (VELMSpacePoolMetaHeaderRead(meta->fd, &meta->header) != 0) {
        VLOG_ERR("failed to ReadHeader of pool meta operators");
        VLIB_ERR(VLIB_ERR_READ);
        return OpenFailed(meta);
    }
    if (strcmp(meta->header.szMagic, POOL_META_MAGIC) != 0) {
        VLOG_ERR("bad magic number: %s", meta->header.szMagic);
        VLIB_ERR(VLIB_ERR_MALFORMED);
        return OpenFailed(meta);
    }
    if (meta->header.version != POOL_META_VERSION) {
        VLOG_ERR("failed to init pool meta operators, version: %u", meta->header.version);
        VLIB_ERR(VLIB_ERR_MALFORMED);
        return OpenFailed(meta);
    }
    *ops = kOperatorsV1;
    return 0;
}
