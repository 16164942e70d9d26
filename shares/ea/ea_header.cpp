#include <stdlib.h>
#include <string.h>

#include "ea_int.hpp"

using namespace velm::ea;

void velm::ea::FreshHeader(VELMEASHEADER &h)
{
    memset(&h, 0, sizeof(h));
    h.magic = VELM_AD_MAGIC;
    h.version = VELM_AD_VERSION2;
    memcpy(h.filler, "Mac OS X        ", 16);
    h.numEntries = 2;
    h.desc[0] = {VELM_AD_ID_FINDERINFO, 50, VELM_AD_FINDERINFO_SIZE};
    h.desc[1] = {VELM_AD_ID_RFORK, 82, 0};
    h.attrMagic = VELM_EAS_ATTR_MAGIC;
    h.dataStart = VELM_EAS_HEADER_SIZE;
}

void velm::ea::DecodeHeader(const uint8_t *p, VELMEASHEADER &h)
{
    h.magic = Be32(p);
    h.version = Be32(p + 4);
    memcpy(h.filler, p + 8, 16);
    h.numEntries = Be16(p + 24);
    for (int i = 0; i < 2; i++)
        h.desc[i] = {Be32(p + 26 + 12 * i), Be32(p + 30 + 12 * i), Be32(p + 34 + 12 * i)};
    memcpy(h.finderInfo, p + 50, 32);
    h.pad = Be16(p + 82);
    h.attrMagic = Be32(p + 84);
    h.debugTag = Be32(p + 88);
    h.totalSize = Be32(p + 92);
    h.dataStart = Be32(p + 96);
    h.dataLength = Be32(p + 100);
    for (int i = 0; i < 3; i++)
        h.reserved[i] = Be32(p + 104 + 4 * i);
    h.flags = Be16(p + 116);
    h.numAttrs = Be16(p + 118);
}

void velm::ea::EncodeHeader(const VELMEASHEADER &h, uint8_t *p)
{
    PutBe32(p, h.magic);
    PutBe32(p + 4, h.version);
    memcpy(p + 8, h.filler, 16);
    PutBe16(p + 24, h.numEntries);
    for (int i = 0; i < 2; i++) {
        PutBe32(p + 26 + 12 * i, h.desc[i].id);
        PutBe32(p + 30 + 12 * i, h.desc[i].offset);
        PutBe32(p + 34 + 12 * i, h.desc[i].length);
    }
    memcpy(p + 50, h.finderInfo, 32);
    PutBe16(p + 82, h.pad);
    PutBe32(p + 84, h.attrMagic);
    PutBe32(p + 88, h.debugTag);
    PutBe32(p + 92, h.totalSize);
    PutBe32(p + 96, h.dataStart);
    PutBe32(p + 100, h.dataLength);
    for (int i = 0; i < 3; i++)
        PutBe32(p + 104 + 4 * i, h.reserved[i]);
    PutBe16(p + 116, h.flags);
    PutBe16(p + 118, h.numAttrs);
}

void velm::ea::FreeEntries(VELMEASTREAM *pStream)
{
    if (pStream->pEntries) {
        for (int i = 0; i < pStream->capacity; i++)
            free(pStream->pEntries[i].szName);
        free(pStream->pEntries);
    }
    pStream->pEntries = nullptr;
    pStream->capacity = 0;
}
