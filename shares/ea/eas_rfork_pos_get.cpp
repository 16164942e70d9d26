/*
 * Locates the fork data behind the Finder info: it starts where that descriptor's range ends, and
 * its length comes from the other of the first two descriptors.
 */
#include "ea_int.hpp"

int EASRForkPosGet(VELMEASTREAM *pStream, uint32_t *pPos, uint32_t *pLength)
{
    if (!pStream || !pPos || !pLength)
        return -1;
    const VELMEASHEADER &h = pStream->header;
    int count = h.numEntries < 2 ? h.numEntries : 2;
    int fi = -1;
    for (int i = 0; i < count && fi < 0; i++)
        if (h.desc[i].id == VELM_AD_ID_FINDERINFO)
            fi = i;
    if (fi < 0)
        return -1;
    // Added in 64 bits, so an end past the 32-bit range is refused instead of wrapping.
    uint64_t pos = (uint64_t)h.desc[fi].offset + h.desc[fi].length;
    if (pos > UINT32_MAX)
        return -1;
    *pPos = (uint32_t)pos;
    *pLength = count == 2 ? h.desc[1 - fi].length : 0;
    return 0;
}
