// Hash function, probing, entry copies and rebuilds of string maps.
#include <climits>
#include <cstdlib>

#include "szhash_internal.hpp"
#include "vlib/error.h"

namespace vlib::detail {

int HashBucketOf(const char *szKey, int nBuckets)
{
    if (!szKey || nBuckets <= 0)
        return -1;
    const auto *b = reinterpret_cast<const unsigned char *>(szKey);
    size_t len = std::strlen(szKey);
    uint32_t sum = 0;
    for (size_t i = 0; i < len; i += 4) {
        uint32_t group = 0;
        for (size_t k = 0; k < 4; ++k)
            group = (group << 8) | (i + k < len ? b[i + k] : 0u);
        sum += group;
    }
    return static_cast<int>(sum % static_cast<uint32_t>(nBuckets));
}

int HashFindKey(const VLIB_SZHASH *p, const char *szKey)
{
    int n = p->nBuckets;
    int h = HashBucketOf(szKey, n);
    if (h < 0 || HashIsEmpty(p, h))
        return -1;
    if (HashHolds(p, h, szKey))
        return h;
    for (int b = (h + 1) % n; b != h; b = (b + 1) % n) {
        if (HashHolds(p, b, szKey))
            return b;
        if (HashIsEmpty(p, b))
            return -1;
    }
    return -1;
}

int HashFindSlot(const VLIB_SZHASH *p, const char *szKey)
{
    int n = p->nBuckets;
    int h = HashBucketOf(szKey, n);
    if (h < 0)
        return -1;
    if (HashIsEmpty(p, h) || HashHolds(p, h, szKey))
        return h;
    // A tombstone in the home bucket is not reused.
    int remembered = -1;
    for (int b = (h + 1) % n; b != h; b = (b + 1) % n) {
        if (HashHolds(p, b, szKey))
            return b;
        if (!HashIsLive(p, b) && remembered < 0)
            remembered = b;
        if (HashIsEmpty(p, b))
            break;
    }
    return remembered;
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
        int slot = HashFindSlot(pNew, HashKey(p, b));
        HashStoreEntry(pNew, slot, HashKey(p, b), HashValue(p, b));
    }
    std::free(*ppHash);
    *ppHash = pNew;
    return 1;
}

}  // namespace vlib::detail
