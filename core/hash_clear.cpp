// Empties a map in place; its entries become tombstones and its buckets stay.
#include "szhash_internal.hpp"

PVLIB_SZHASH VLIBCSzHashClear(PVLIB_SZHASH pHash)
{
    if (!pHash)
        return nullptr;
    for (int b = 0; b < pHash->nBuckets; ++b)
        pHash->buckets[b].offKey = 0;
    pHash->nItems = 0;
    pHash->cbStrFree = pHash->cbStrTotal;
    pHash->offStrFree = vlib::detail::HashAreaStart(pHash->nBuckets);
    return pHash;
}
