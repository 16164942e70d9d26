/*
 * Takes one attribute out of its place, moving it to the end of the table and data area or
 * dropping it from both. The values are read from the file into the caller's buffer in their new
 * order, then the entries and header in memory are made to match. Nothing is written to the file
 * here; the caller does that from the buffer.
 */
#include <stdlib.h>
#include <string.h>

#include "ea_int.hpp"
#include "vlib/error.h"

using namespace velm::ea;

namespace {

bool ReadInto(int fd, char *pBuf, uint64_t cb, uint64_t off)
{
    if (cb && ReadAt(fd, pBuf, (size_t)cb, (off_t)off) != (ssize_t)cb) {
        VLIB_ERR(VLIB_ERR_READ);
        return false;
    }
    return true;
}

}  // namespace

int VELMEASUpdateEntry(VELMEASTREAM *pStream, int index, char *pBuf, size_t cbBuf, int blRemove)
{
    if (!pStream || pStream->fd < 0 || index < 0 || index >= pStream->header.numAttrs || !pBuf) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    VELMEASHEADER &h = pStream->header;
    // A copy, since the shift of the table overwrites this slot.
    VELMEASENTRY moved = pStream->pEntries[index];
    uint64_t dataEnd = (uint64_t)h.dataStart + h.dataLength;
    if (moved.offset < h.dataStart || (uint64_t)moved.offset + moved.length > dataEnd) {
        VLIB_ERR(VLIB_ERR_READ);
        return -1;
    }
    // With data at 100 and values of 10, 20 and 30 bytes, moving the second gives before 10 and
    // after 30: the third goes from 130 to 110 and the moved one to 140.
    uint64_t before = moved.offset - h.dataStart;
    uint64_t after = dataEnd - moved.offset - moved.length;
    if (cbBuf < (blRemove ? h.dataLength - moved.length : h.dataLength)) {
        VLIB_ERR(VLIB_ERR_BUFFER_SMALL);
        return -1;
    }
    // The reads come before the first change to the table, so a failed one leaves the entries as
    // they were.
    if (!ReadInto(pStream->fd, pBuf, before, h.dataStart) ||
        !ReadInto(pStream->fd, pBuf + before, after, (uint64_t)moved.offset + moved.length))
        return -1;
    if (!blRemove && !ReadInto(pStream->fd, pBuf + before + after, moved.length, moved.offset))
        return -1;

    /* Values need not lie in table order: each one behind the moved value closes up by
     * its length, wherever it stands in the table. */
    int last = h.numAttrs - 1;
    for (int i = index; i < last; i++)
        pStream->pEntries[i] = pStream->pEntries[i + 1];
    for (int i = 0; i < last; i++)
        if (pStream->pEntries[i].offset > moved.offset)
            pStream->pEntries[i].offset -= moved.length;
    moved.offset = (uint32_t)(h.dataStart + before + after);
    pStream->pEntries[last] = moved;
    if (!blRemove)
        return 0;

    // The table loses the entry as well, so the data area and each remaining value start g bytes
    // lower.
    uint32_t g = EntrySize(moved.nameLen);
    for (int i = 0; i < last; i++)
        pStream->pEntries[i].offset -= g;
    // The slot owns its name; clearing it leaves no stale pointer behind the shortened table.
    free(pStream->pEntries[last].szName);
    memset(&pStream->pEntries[last], 0, sizeof(VELMEASENTRY));
    h.dataLength -= moved.length;
    h.dataStart -= g;
    h.numAttrs--;
    return 0;
}
