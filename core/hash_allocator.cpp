// The one allocation step of string maps: a zero-filled block with its header set.
#include <cstdlib>

#include "szhash_internal.hpp"
#include "vlib/error.h"

PVLIB_SZHASH VLIBCSzHashAllocator(int nBuckets, int cbStrings)
{
    if (nBuckets <= 0 || cbStrings < 0) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return nullptr;
    }
    size_t cb = vlib::detail::HashAreaStart(nBuckets) + static_cast<size_t>(cbStrings);
    auto *p = static_cast<VLIB_SZHASH *>(std::calloc(1, cb));
    if (!p) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return nullptr;
    }
    p->cbStrTotal = cbStrings;
    p->cbStrFree = cbStrings;
    p->nBuckets = nBuckets;
    p->offStrFree = vlib::detail::HashAreaStart(nBuckets);
    return p;
}
