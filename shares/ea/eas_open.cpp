/*
 * Turns an open descriptor into a locked stream in memory: the header and the table of attributes,
 * while the values stay in the file. VELMEASOpen takes the lock before Load measures the file, so
 * the sizes checked hold against other processes that use the same lock. An empty file gets a
 * fresh header; any other goes through ReadHeader, whose checked bounds ReadEntries relies on, and
 * last through ValuesApart.
 */
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "ea_int.hpp"
#include "vlib/error.h"

using namespace velm::ea;

namespace {

// The file's bytes come from clients ("._" files): every size is checked against the
// file in 64 bits before it is used, and a file that breaks one is refused as unreadable.
bool Malformed()
{
    VLIB_ERR(VLIB_ERR_READ);
    return false;
}

// Reads in two steps, because a file with bare Finder info may end before the full header does.
// The first 82 bytes give the descriptors, and the other 38 are read only when the Finder info is
// longer than its bare size.
bool ReadHeader(VELMEASTREAM *s, uint64_t size)
{
    uint8_t raw[VELM_EAS_HEADER_SIZE] = {0};
    if (size < 82 || ReadAt(s->fd, raw, 82, 0) != 82)
        return Malformed();
    VELMEASHEADER &h = s->header;
    DecodeHeader(raw, h);
    if (h.numEntries > 2)
        return Malformed();
    int fi = VELMEASGetFinderInfoIndex(s);
    if (fi < 0)
        return false;
    const VELMEASDESC &d = h.desc[fi];
    uint64_t fiEnd = (uint64_t)d.offset + d.length;
    // The Finder info has to start after the descriptors and end within the file. The sum is made
    // in 64 bits, as two 32-bit fields could wrap to a small number.
    if (d.offset < (uint64_t)VELM_AD_HEADER_SIZE + VELM_AD_DESC_SIZE * h.numEntries || fiEnd > size)
        return Malformed();
    uint64_t forkLen = h.numEntries == 2 ? h.desc[1 - fi].length : 0;
    // The fork has to fit behind the Finder info by length: with fiEnd at 4096 and a fork of 1000
    // bytes, the file needs at least 5096.
    if (fiEnd + forkLen > size)
        return Malformed();
    // Bare Finder info carries no attributes, so an empty attribute header is filled in. With
    // dataStart right at the header's end, ReadEntries gets a table of 0 bytes.
    if (d.length == VELM_AD_FINDERINFO_SIZE) {
        h.attrMagic = VELM_EAS_ATTR_MAGIC;
        h.dataStart = VELM_EAS_HEADER_SIZE;
        h.dataLength = 0;
        h.numAttrs = 0;
        return true;
    }
    if (size < VELM_EAS_HEADER_SIZE || ReadAt(s->fd, raw + 82, 38, 82) != 38)
        return Malformed();
    DecodeHeader(raw, h);
    // The lower bound keeps the subtraction that sizes the table in ReadEntries from wrapping; the
    // upper one keeps the values inside the Finder info entry.
    if (h.dataStart < VELM_EAS_HEADER_SIZE || (uint64_t)h.dataStart + h.dataLength > fiEnd)
        return Malformed();
    return true;
}

// Values may lie in any order, but none starts inside another (an empty one neither): a
// write moves each by its own offset, and a value inside another would be cut by it.
bool ValuesApart(const VELMEASTREAM *s)
{
    std::vector<const VELMEASENTRY *> byOffset;
    try {
        for (int i = 0; i < s->header.numAttrs; i++)
            byOffset.push_back(&s->pEntries[i]);
    } catch (...) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return false;
    }
    // At equal offsets the shorter value sorts first, so an empty value at 200 may stand before
    // one of 50 bytes there; the other way round it would be refused.
    std::sort(byOffset.begin(), byOffset.end(), [](const VELMEASENTRY *a, const VELMEASENTRY *b) {
        return a->offset != b->offset ? a->offset < b->offset : a->length < b->length;
    });
    uint64_t end = 0;
    for (const VELMEASENTRY *e : byOffset) {
        // After a value at 200 with 50 bytes, the next may start at 250 but not at 240.
        if (e->offset < end)
            return Malformed();
        end = std::max(end, (uint64_t)e->offset + e->length);
    }
    return true;
}

bool ReadEntries(VELMEASTREAM *s)
{
    const VELMEASHEADER &h = s->header;
    if (VELMEASAllocEntry(s, h.numAttrs ? h.numAttrs : 5) != 0)
        return false;
    std::vector<uint8_t> table;
    try {
        // ReadHeader has bounded dataStart by the file's size, so a small file cannot ask for a
        // huge table.
        table.resize(h.dataStart - VELM_EAS_HEADER_SIZE);
    } catch (...) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return false;
    }
    if (ReadAt(s->fd, table.data(), table.size(), VELM_EAS_HEADER_SIZE) != (ssize_t)table.size())
        return Malformed();
    uint64_t dataEnd = (uint64_t)h.dataStart + h.dataLength;
    size_t at = 0;
    for (int i = 0; i < h.numAttrs; i++) {
        // Eleven fixed bytes precede the name: offset 4, length 4, flags 2, name length 1. An
        // entry is checked to fit before at moves past it, so this subtraction cannot wrap.
        if (table.size() - at < 11)
            return Malformed();
        const uint8_t *p = table.data() + at;
        VELMEASENTRY &e = s->pEntries[i];
        uint32_t offset = Be32(p), length = Be32(p + 4);
        uint8_t nameLen = p[10];
        size_t cb = EntrySize(nameLen);
        // The stored length counts the NUL, so "abc" has 4, and that NUL must be the last byte and
        // the only one. The fit is tested first, before the name's bytes are looked at.
        if (nameLen == 0 || table.size() - at < cb || p[11 + nameLen - 1] != '\0' ||
            memchr(p + 11, '\0', nameLen - 1) ||
            offset < h.dataStart || (uint64_t)offset + length > dataEnd)
            return Malformed();
        e.szName = (char *)calloc(1, (size_t)nameLen + 1);
        if (!e.szName) {
            VLIB_ERR(VLIB_ERR_NO_MEMORY);
            return false;
        }
        memcpy(e.szName, p + 11, nameLen);
        e.offset = offset;
        e.length = length;
        e.flags = Be16(p + 8);
        e.nameLen = nameLen;
        at += cb;
    }
    return ValuesApart(s);
}

bool Load(VELMEASTREAM *s)
{
    // This leaves the file position at the end, which does not matter to the reads that follow:
    // each gives its own offset.
    off_t size = lseek(s->fd, 0, SEEK_END);
    if (size < 0) {
        VLIB_ERR(VLIB_ERR_READ);
        return false;
    }
    if (size == 0) {
        FreshHeader(s->header);
        return VELMEASAllocEntry(s, 5) == 0;
    }
    return ReadHeader(s, (uint64_t)size) && ReadEntries(s);
}

}  // namespace

// The caller releases the result with VELMEASClose. The descriptor is only borrowed: it has to
// stay open as long as the stream is used, and a failure here does not close it.
VELMEASTREAM *VELMEASOpen(int fd, int lockType)
{
    if (fd < 0) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return nullptr;
    }
    auto *s = (VELMEASTREAM *)calloc(1, sizeof(VELMEASTREAM));
    if (!s) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return nullptr;
    }
    s->fd = fd;
    s->lock = VELM_EAS_UNLOCK;
    if (VELMEASLockSet(s, lockType) != 0) {
        free(s);
        return nullptr;
    }
    if (!Load(s)) {
        // The first error is kept aside, since the unlock in the cleanup can set one of its own.
        int code = VLIBCErrGet();
        const char *file = VLIBCErrFileGet();
        int line = VLIBCErrLineGet();
        FreeEntries(s);
        VELMEASLockSet(s, VELM_EAS_UNLOCK);
        free(s);
        VLIBCErrSetEx(code, file, line);
        return nullptr;
    }
    return s;
}
