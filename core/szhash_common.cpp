// Hash function, probing, entry copies and rebuilds of string maps.
#include <climits>
#include <cstdlib>

#include "szhash_internal.hpp"
#include "vlib/error.h"

namespace vlib::detail {

// The home bucket of a key of len bytes.
static int BucketOf(const char *szKey, size_t len, int nBuckets)
{
    const auto *b = reinterpret_cast<const unsigned char *>(szKey);
    uint32_t sum = 0;
    size_t i = 0;
    for (; i + 4 <= len; i += 4)
        sum += (uint32_t)b[i] << 24 | (uint32_t)b[i + 1] << 16 | (uint32_t)b[i + 2] << 8 | b[i + 3];
    uint32_t tail = 0;
    for (size_t k = 0; k < 4; ++k)
        tail = (tail << 8) | (i + k < len ? b[i + k] : 0u);
    sum += tail;
    return static_cast<int>(sum % static_cast<uint32_t>(nBuckets));
}

int HashBucketOf(const char *szKey, int nBuckets)
{
    if (!szKey || nBuckets <= 0)
        return -1;
    return BucketOf(szKey, std::strlen(szKey), nBuckets);
}

// True when bucket b is live and holds the key of len bytes. The key's bytes and its NUL
// are compared eight at a time, which may read past a shorter stored key but never past
// the block; most keys met on a probe differ in the first or second word.
static inline bool HoldsKey(const VLIB_SZHASH *p, int b, const char *szKey, size_t len)
{
    uint32_t off = p->buckets[b].offKey;
    if (off == 0)
        return false;
    size_t cbBlock = HashAreaStart(p->nBuckets) + static_cast<size_t>(p->cbStrTotal);
    size_t n = len + 1;
    if (off + n > cbBlock)
        return false;
    const char *a = HashBase(p) + off;
    for (; n >= 8; n -= 8, a += 8, szKey += 8) {
        uint64_t x, y;
        std::memcpy(&x, a, 8);
        std::memcpy(&y, szKey, 8);
        if (x != y)
            return false;
    }
    for (; n > 0; --n)
        if (*a++ != *szKey++)
            return false;
    return true;
}

// The bucket after b, wrapping round to 0 (no division on the probe path).
static inline int NextBucket(int b, int n)
{
    return b + 1 == n ? 0 : b + 1;
}

int HashFindKey(const VLIB_SZHASH *p, const char *szKey)
{
    int n = p->nBuckets;
    if (!szKey || n <= 0)
        return -1;
    size_t len = std::strlen(szKey);
    int h = BucketOf(szKey, len, n);
    if (HashIsEmpty(p, h))
        return -1;
    if (HoldsKey(p, h, szKey, len))
        return h;
    for (int b = NextBucket(h, n); b != h; b = NextBucket(b, n)) {
        if (HoldsKey(p, b, szKey, len))
            return b;
        if (HashIsEmpty(p, b))
            return -1;
    }
    return -1;
}

int HashFindSlot(const VLIB_SZHASH *p, const char *szKey)
{
    int n = p->nBuckets;
    if (!szKey || n <= 0)
        return -1;
    size_t len = std::strlen(szKey);
    int h = BucketOf(szKey, len, n);
    if (HashIsEmpty(p, h) || HoldsKey(p, h, szKey, len))
        return h;
    // A tombstone in the home bucket is not reused.
    int remembered = -1;
    for (int b = NextBucket(h, n); b != h; b = NextBucket(b, n)) {
        if (HashIsLive(p, b)) {
            if (HoldsKey(p, b, szKey, len))
                return b;
            continue;
        }
        if (remembered < 0)
            remembered = b;
        if (HashIsEmpty(p, b))
            break;
    }
    return remembered;
}

// The bucket a rebuild gives a key: in a fresh block, which holds neither tombstones nor
// the key itself, the set procedure ends at the first empty bucket from the home bucket on,
// so no key needs comparing. -1 when the block is full.
static int FreshSlot(const VLIB_SZHASH *p, const char *szKey)
{
    int n = p->nBuckets;
    int h = HashBucketOf(szKey, n);
    if (h < 0)
        return -1;
    int b = h;
    do {
        if (HashIsEmpty(p, b))
            return b;
        b = NextBucket(b, n);
    } while (b != h);
    return -1;
}

void HashStoreEntry(VLIB_SZHASH *p, int b, const char *szKey, const char *szValue)
{
    size_t cbKey = std::strlen(szKey) + 1, cbValue = std::strlen(szValue) + 1;
    char *dst = HashBase(p) + p->offStrFree;
    std::memcpy(dst, szKey, cbKey);
    std::memcpy(dst + cbKey, szValue, cbValue);
    p->buckets[b].offKey = p->offStrFree;
    p->buckets[b].offValue = p->offStrFree + static_cast<uint32_t>(cbKey);
    p->offStrFree += static_cast<uint32_t>(cbKey + cbValue);
    p->cbStrFree -= static_cast<int32_t>(cbKey + cbValue);
    p->nItems++;
}

int HashMakeRoom(PVLIB_SZHASH *ppHash, int64_t cbNeed)
{
    const VLIB_SZHASH *p = *ppHash;
    int64_t n = p->nBuckets, items = p->nItems;
    int64_t nNew = static_cast<float>(n - items) / static_cast<float>(n) < 0.25f ? 4 * n - 5 : n;
    int64_t cbArea = p->cbStrTotal;
    if (cbNeed >= p->cbStrFree) {
        int64_t average = items ? static_cast<int64_t>(static_cast<float>(p->cbStrTotal) /
                                                       static_cast<float>(items))
                                : cbNeed;
        cbArea = p->cbStrTotal + cbNeed + (n - items) * average;
    }
    if (nNew == n && cbArea == p->cbStrTotal)
        return 0;
    if (nNew > (INT32_MAX - VLIB_SZHASH_HEADER_SIZE) / 8 || cbArea > INT32_MAX ||
        HashAreaStart(static_cast<int>(nNew)) + cbArea > INT32_MAX) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return -1;
    }
    VLIB_SZHASH *pNew = VLIBCSzHashAllocator(static_cast<int>(nNew), static_cast<int>(cbArea));
    if (!pNew)
        return -1;
    for (int b = 0; b < p->nBuckets; ++b) {
        if (!HashIsLive(p, b))
            continue;
        int slot = FreshSlot(pNew, HashKey(p, b));
        if (slot < 0) {
            std::free(pNew);
            VLIB_ERR(VLIB_ERR_NO_MEMORY);
            return -1;
        }
        HashStoreEntry(pNew, slot, HashKey(p, b), HashValue(p, b));
    }
    std::free(*ppHash);
    *ppHash = pNew;
    return 1;
}

}  // namespace vlib::detail
