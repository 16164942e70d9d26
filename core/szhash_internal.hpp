// Hashing and probing shared by the string map operations.
#ifndef VLIB_CORE_SZHASH_INTERNAL_HPP
#define VLIB_CORE_SZHASH_INTERNAL_HPP

#include <cstring>

#include "vlib/szhash.h"

namespace vlib::detail {

inline char *HashBase(const VLIB_SZHASH *p)
{
    return reinterpret_cast<char *>(const_cast<VLIB_SZHASH *>(p));
}
inline uint32_t HashAreaStart(int nBuckets)
{
    return VLIB_SZHASH_HEADER_SIZE + 8u * static_cast<uint32_t>(nBuckets);
}
inline const char *HashKey(const VLIB_SZHASH *p, int b) { return HashBase(p) + p->buckets[b].offKey; }
inline const char *HashValue(const VLIB_SZHASH *p, int b)
{
    return HashBase(p) + p->buckets[b].offValue;
}
inline bool HashIsEmpty(const VLIB_SZHASH *p, int b)
{
    return p->buckets[b].offKey == 0 && p->buckets[b].offValue == 0;
}
inline bool HashIsLive(const VLIB_SZHASH *p, int b) { return p->buckets[b].offKey != 0; }
inline bool HashHolds(const VLIB_SZHASH *p, int b, const char *szKey)
{
    return HashIsLive(p, b) && std::strcmp(HashKey(p, b), szKey) == 0;
}
inline bool HashOwns(const VLIB_SZHASH *p, const char *sz)
{
    const char *b = HashBase(p);
    return sz >= b && sz < b + HashAreaStart(p->nBuckets) + p->cbStrTotal;
}

/* Home bucket: the key's 4-byte groups read big-endian, summed modulo 2^32, modulo n. */
int HashBucketOf(const char *szKey, int nBuckets);

/* The bucket holding szKey, or -1. */
int HashFindKey(const VLIB_SZHASH *p, const char *szKey);

/* The bucket for setting szKey: its own, else the first free one met; -1 when none. */
int HashFindSlot(const VLIB_SZHASH *p, const char *szKey);

/* Copies key and value into the area at offStrFree and points bucket b at them. */
void HashStoreEntry(VLIB_SZHASH *p, int b, const char *szKey, const char *szValue);

/* Rebuilds the map before cbNeed more bytes are copied when its buckets run short or
 * its area lacks room. 1 rebuilt, 0 unchanged, -1 (0x0200, map untouched). */
int HashMakeRoom(PVLIB_SZHASH *ppHash, int64_t cbNeed);

}  // namespace vlib::detail

#endif
