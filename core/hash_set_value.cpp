// Insertion or replacement of a key's value, rebuilding the map when it runs short.
#include <cstdlib>
#include <memory>
#include <string.h>

#include "szhash_internal.hpp"
#include "vlib/error.h"

using namespace vlib::detail;

namespace {

int ReplaceValue(PVLIB_SZHASH *ppHash, int b, const char *szKey, const char *szValue)
{
    VLIB_SZHASH *p = *ppHash;
    size_t len = std::strlen(szValue);
    char *szOld = HashBase(p) + p->buckets[b].offValue;
    // A value no longer than the old one is written over it: "xy" over "abc" copies 3 bytes into
    // 4, and offsets and free space stay as they are.
    if (len <= std::strlen(szOld)) {
        std::memcpy(szOld, szValue, len + 1);
        return b;
    }
    int r = HashMakeRoom(ppHash, static_cast<int64_t>(len) + 1);
    if (r < 0)
        return -1;
    // Making room may have replaced the block, so p is read again; after a rebuild (r > 0) the old
    // bucket number is void too and the key is looked up anew.
    p = *ppHash;
    if (r > 0)
        b = HashFindKey(p, szKey);
    std::memcpy(HashBase(p) + p->offStrFree, szValue, len + 1);
    p->buckets[b].offValue = p->offStrFree;
    p->offStrFree += static_cast<uint32_t>(len + 1);
    p->cbStrFree -= static_cast<int32_t>(len + 1);
    return b;
}

int InsertEntry(PVLIB_SZHASH *ppHash, int b, const char *szKey, const char *szValue)
{
    // The 2 covers both terminating NULs: "ab" with "cde" needs 2 + 3 + 2 = 7 bytes.
    int64_t cbNeed = static_cast<int64_t>(std::strlen(szKey)) + std::strlen(szValue) + 2;
    int r = HashMakeRoom(ppHash, cbNeed);
    if (r < 0)
        return -1;
    if (r > 0)
        b = HashFindSlot(*ppHash, szKey);
    // Tested only now, because a rebuild may have found a slot where the first search had none.
    if (b < 0) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return -1;
    }
    HashStoreEntry(*ppHash, b, szKey, szValue);
    return b;
}

}  // namespace

// Returns the bucket of the key, or -1. *ppHash may point to a new block afterwards, so older
// copies of the pointer must not be used.
int VLIBCSzHashSetValue(PVLIB_SZHASH *ppHash, const char *szKey, const char *szValue)
{
    if (!ppHash || !*ppHash || !szKey || !szValue)
        return -1;
    // Texts taken from this map would dangle once a rebuild frees its block.
    std::unique_ptr<char, decltype(&std::free)> keyCopy(nullptr, &std::free),
        valueCopy(nullptr, &std::free);
    if (HashOwns(*ppHash, szKey)) {
        keyCopy.reset(strdup(szKey));
        szKey = keyCopy.get();
    }
    if (HashOwns(*ppHash, szValue)) {
        valueCopy.reset(strdup(szValue));
        szValue = valueCopy.get();
    }
    // Null arguments were turned away above, so a null here means that strdup failed.
    if (!szKey || !szValue) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return -1;
    }
    int b = HashFindSlot(*ppHash, szKey);
    if (b >= 0 && HashHolds(*ppHash, b, szKey))
        return ReplaceValue(ppHash, b, szKey, szValue);
    return InsertEntry(ppHash, b, szKey, szValue);
}
