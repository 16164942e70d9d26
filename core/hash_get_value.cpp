// Look-up of a key's value.
#include "szhash_internal.hpp"

// The result points into the map's own block; a later VLIBCSzHashSetValue may overwrite or free
// it.
const char *VLIBCSzHashGetValue(const VLIB_SZHASH *pHash, const char *szKey)
{
    if (!pHash || !szKey)
        return nullptr;
    int b = vlib::detail::HashFindKey(pHash, szKey);
    return b < 0 ? nullptr : vlib::detail::HashValue(pHash, b);
}
