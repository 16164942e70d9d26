// The keys of a map in bucket order.
#include "szhash_internal.hpp"

// With a null ppList the keys are only counted. On a failed push the list keeps the keys already
// added.
int VLIBCSzHashEnumKey(const VLIB_SZHASH *pHash, PVLIB_SZLIST *ppList)
{
    if (!pHash)
        return -1;
    int count = 0;
    // Reaching nItems ends the walk early, sparing the empty buckets behind the last key.
    for (int b = 0; b < pHash->nBuckets && count < pHash->nItems; ++b) {
        if (!vlib::detail::HashIsLive(pHash, b))
            continue;
        if (ppList && VLIBCSzListPush(ppList, vlib::detail::HashKey(pHash, b)) < 0)
            return -1;
        ++count;
    }
    return count;
}
