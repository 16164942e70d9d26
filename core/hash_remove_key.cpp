// Removal of a key: its bucket becomes a tombstone, its text stays until a rebuild.
#include "szhash_internal.hpp"

const char *VLIBCSzHashRemoveKey(PVLIB_SZHASH pHash, const char *szKey)
{
    if (!pHash || !szKey)
        return nullptr;
    int b = vlib::detail::HashFindKey(pHash, szKey);
    if (b < 0)
        return nullptr;
    pHash->buckets[b].offKey = 0;
    pHash->nItems--;
    return vlib::detail::HashValue(pHash, b);
}
