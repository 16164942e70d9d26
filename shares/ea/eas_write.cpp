/*
 * Writes one attribute value, creating the attribute or replacing part of it. VELMEASWrite looks
 * the name up, then AddNew or Replace changes the entries and header in memory and builds the
 * complete new data area in a buffer. Only after that is the file changed: the fork is moved out
 * of the way, then the header with its table, the data area and the flush follow. The stream must
 * hold the write lock.
 */
#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "ea_int.hpp"
#include "vlib/error.h"

using namespace velm::ea;

namespace {

// Owns the data area from its allocation in AddNew or Replace until VELMEASWrite returns. It is
// passed by reference, because a copy would free the same block twice.
struct Buffer {
    char *p = nullptr;
    ~Buffer() { free(p); }
};

bool Fits32(uint64_t v)
{
    if (v <= UINT32_MAX)
        return true;
    VLIB_ERR(VLIB_ERR_BAD_PARAM);
    return false;
}

// New attribute: a slot at the end of the table; the entry table grows by the entry's
// size and pushes the data area (and every value) up by as much.
int AddNew(VELMEASTREAM *s, const char *szName, const void *pValue, uint64_t cbValue, uint64_t pos,
           Buffer &buf)
{
    VELMEASHEADER &h = s->header;
    size_t nameLen = strlen(szName) + 1;
    // The cast of nameLen to one byte further down relies on the length check in VELMEASWrite.
    uint32_t g = EntrySize((uint32_t)nameLen);
    uint64_t valueLen = pos + cbValue;
    // One more attribute at UINT16_MAX would wrap the count to 0.
    if (h.numAttrs == UINT16_MAX || !Fits32(valueLen) ||
        !Fits32((uint64_t)h.dataStart + g + h.dataLength + valueLen)) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    if (h.numAttrs >= s->capacity && VELMEASAllocEntry(s, 5) != 0)
        return -1;
    // Zeroed so that the bytes of the value before pos read as 0: with 40 bytes of data, pos 4 and
    // 6 new bytes, 40 to 43 stay zero and the value fills 44 to 49. The extra byte keeps the
    // request from being empty.
    buf.p = (char *)calloc(1, (size_t)(h.dataLength + valueLen + 1));
    if (!buf.p) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return -1;
    }
    if (h.dataLength &&
        ReadAt(s->fd, buf.p, h.dataLength, h.dataStart) != (ssize_t)h.dataLength) {
        VLIB_ERR(VLIB_ERR_READ);
        return -1;
    }
    if (cbValue)
        memcpy(buf.p + h.dataLength + pos, pValue, (size_t)cbValue);
    VELMEASENTRY &e = s->pEntries[h.numAttrs];
    // The last step that can fail; offsets and header change only after it.
    e.szName = strdup(szName);
    if (!e.szName) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return -1;
    }
    e.nameLen = (uint8_t)nameLen;
    e.length = (uint32_t)valueLen;
    e.flags = 0;
    // The old end of the data, moved up by g: start 200, length 40 and g 24 give 264, which is
    // also the new start 224 plus 40.
    e.offset = h.dataStart + h.dataLength + g;
    for (int i = 0; i < h.numAttrs; i++)
        s->pEntries[i].offset += g;
    h.numAttrs++;
    h.dataStart += g;
    h.dataLength += (uint32_t)valueLen;
    return 0;
}

// Existing attribute: it moves to the end of the table and of the data area; a value
// never shrinks.
int Replace(VELMEASTREAM *s, int index, const void *pValue, uint64_t cbValue, uint64_t pos,
            Buffer &buf)
{
    VELMEASHEADER &h = s->header;
    // Valid only until VELMEASUpdateEntry reorders the table, after which this slot may hold
    // another entry.
    const VELMEASENTRY &cur = s->pEntries[index];
    uint64_t end = pos + cbValue;
    // For a value of 10 bytes, pos 8 with 5 bytes ends at 13 and grows it by 3; pos 2 with 3 bytes
    // grows nothing and keeps the bytes from 5 on.
    uint64_t grow = end > cur.length ? end - cur.length : 0;
    if (!Fits32(end) || !Fits32((uint64_t)h.dataStart + h.dataLength + grow))
        return -1;
    buf.p = (char *)calloc(1, (size_t)(h.dataLength + grow + 1));
    if (!buf.p) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return -1;
    }
    if (VELMEASUpdateEntry(s, index, buf.p, h.dataLength + 1, 0) != 0)
        return -1;
    // The moved value now ends the data area, so it can grow without shifting another one.
    VELMEASENTRY &e = s->pEntries[h.numAttrs - 1];
    e.length += (uint32_t)grow;
    h.dataLength += (uint32_t)grow;
    uint64_t at = (uint64_t)(e.offset - h.dataStart) + pos;
    if (at + cbValue > h.dataLength) {
        VLIB_ERR(VLIB_ERR_READ);
        return -1;
    }
    if (cbValue)
        memcpy(buf.p + at, pValue, (size_t)cbValue);
    return 0;
}

}  // namespace

int VELMEASWrite(VELMEASTREAM *pStream, const char *szName, const void *pValue, size_t cbValue,
                 size_t pos, int flags)
{
    // The value size is returned as an int and the name length is stored in one byte, hence these
    // limits.
    if (!pStream || !szName || pStream->fd < 0 || (!pValue && cbValue) || cbValue > INT32_MAX ||
        pos > UINT32_MAX || strlen(szName) + 1 > UINT8_MAX) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    if (pStream->lock != VELM_EAS_LOCK_WRITE) {
        VLIB_ERR(VLIB_ERR_ACCESS);
        return -1;
    }
    int index = VELMEASSearch(pStream, szName);
    // Only a plain miss may lead to a new attribute; another error of the search ends the call.
    if (index < 0 && VLIBCErrGet() != VLIB_ERR_NOT_FOUND)
        return -1;
    if (index < 0 && (flags & VELM_EAS_REPLACE_ONLY)) {
        errno = ENOENT;
        return -1;
    }
    if (index >= 0 && !(flags & VELM_EAS_REPLACE)) {
        errno = EEXIST;
        // An empty value for a name that exists counts as done and changes nothing, though errno
        // is set.
        return cbValue == 0 ? 0 : -1;
    }
    uint32_t oldFork = 0, forkLen = 0;
    // Taken before VELMEASWriteHeader rewrites the descriptors it is computed from.
    if (EASRForkPosGet(pStream, &oldFork, &forkLen) != 0) {
        VLIB_ERR(VLIB_ERR_READ);
        return -1;
    }
    // A call refused before the file is touched leaves the image as it was.
    VELMEASHEADER savedHeader = pStream->header;
    std::vector<VELMEASENTRY> savedEntries(pStream->pEntries, pStream->pEntries + pStream->header.numAttrs);
    Buffer buf;
    int rc = index < 0 ? AddNew(pStream, szName, pValue, cbValue, pos, buf)
                       : Replace(pStream, index, pValue, cbValue, pos, buf);
    // The saved entries hold the name pointers, not copies of the names. That suffices because
    // Replace has VELMEASUpdateEntry reorder the entries without freeing a name.
    if (rc != 0) {
        pStream->header = savedHeader;
        std::copy(savedEntries.begin(), savedEntries.end(), pStream->pEntries);
        return -1;
    }
    VELMEASHEADER &h = pStream->header;
    // The fork goes first, since a grown table and data area would be written over its old place.
    if (VELMEASMoveRFork(pStream, h.dataStart + h.dataLength, oldFork, forkLen) != 0 ||
        VELMEASWriteHeader(pStream) != 0)
        return -1;
    if (h.dataLength && !WriteAt(pStream->fd, buf.p, h.dataLength, h.dataStart)) {
        VLIB_ERR(VLIB_ERR_WRITE);
        return -1;
    }
    if (VELMEASFlush(pStream) != 0)
        return -1;
    return (int)cbValue;
}
