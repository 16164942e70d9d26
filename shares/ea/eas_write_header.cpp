/*
 * Writes the fixed header and the entry table from their form in memory, but not the values. The
 * Finder info descriptor is put first, and its length and the other descriptor's offset are
 * derived from the end of the data area. The entries follow the header without gaps, gathered in a
 * stage buffer to save writes.
 */
#include <string.h>

#include "ea_int.hpp"
#include "vlib/error.h"

using namespace velm::ea;

int VELMEASWriteHeader(VELMEASTREAM *pStream)
{
    if (!pStream || pStream->fd < 0) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    VELMEASHEADER &h = pStream->header;
    int fi = VELMEASGetFinderInfoIndex(pStream);
    if (fi < 0) {
        VLIB_ERR(VLIB_ERR_WRITE);
        return -1;
    }
    if (fi == 1) {
        VELMEASDESC first = h.desc[0];
        h.desc[0] = h.desc[1];
        h.desc[1] = first;
    }
    uint64_t total = (uint64_t)h.dataStart + h.dataLength;
    // An offset past the end would make the length below wrap.
    if (total > UINT32_MAX || h.desc[0].offset > total) {
        VLIB_ERR(VLIB_ERR_WRITE);
        return -1;
    }
    h.totalSize = (uint32_t)total;
    // The Finder info range takes in the table and the data: offset 50 and total 300 give length
    // 250 and a fork at 300, the sum EASRForkPosGet computes.
    h.desc[0].length = h.totalSize - h.desc[0].offset;
    h.desc[1].offset = h.totalSize;

    uint8_t raw[VELM_EAS_HEADER_SIZE];
    EncodeHeader(h, raw);
    if (!WriteAt(pStream->fd, raw, sizeof(raw), 0)) {
        VLIB_ERR(VLIB_ERR_WRITE);
        return -1;
    }
    uint8_t stage[1024];
    size_t used = 0;
    off_t at = VELM_EAS_HEADER_SIZE;
    for (int i = 0; i < h.numAttrs; i++) {
        const VELMEASENTRY &e = pStream->pEntries[i];
        size_t cb = EntrySize(e.nameLen);
        // With 1000 bytes staged, an entry of 40 would pass 1024, so the 1000 are written first
        // and the file position moves on by as much.
        if (used + cb > sizeof(stage)) {
            if (!WriteAt(pStream->fd, stage, used, at)) {
                VLIB_ERR(VLIB_ERR_WRITE);
                return -1;
            }
            at += (off_t)used;
            used = 0;
        }
        uint8_t *p = stage + used;
        // Bytes of the entry behind the name go out as zeros, not as leftovers of an earlier
        // batch.
        memset(p, 0, cb);
        PutBe32(p, e.offset);
        PutBe32(p + 4, e.length);
        PutBe16(p + 8, e.flags);
        p[10] = e.nameLen;
        memcpy(p + 11, e.szName, e.nameLen);
        used += cb;
    }
    if (used && !WriteAt(pStream->fd, stage, used, at)) {
        VLIB_ERR(VLIB_ERR_WRITE);
        return -1;
    }
    return 0;
}
