// Rebuilds a list from its packed form, after checking that the form is whole: the
// blob comes from a cache file and must not lead reads outside the block.
#include <cstdlib>

#include "szlist_internal.hpp"
#include "vlib/error.h"

namespace {

bool PackedFormIsWhole(const VLIB_SZLIST *p, int cb)
{
    if (p->cbTotal <= VLIB_SZLIST_HEADER_SIZE || p->cbTotal > cb || p->nItem < 0 ||
        p->cbFree < 0)
        return false;
    int64_t top = VLIB_SZLIST_HEADER_SIZE + 4 * static_cast<int64_t>(p->nItem) + p->cbFree;
    if (top != p->offStrTop || top > p->cbTotal)
        return false;
    if (p->offEmpty != static_cast<uint32_t>(p->cbTotal - 1) ||
        reinterpret_cast<const char *>(p)[p->offEmpty] != '\0')
        return false;
    for (int i = 0; i < p->nItem; ++i) {
        if (p->offItem[i] < p->offStrTop || p->offItem[i] > p->offEmpty)
            return false;
    }
    return true;
}

}  // namespace

PVLIB_SZLIST VLIBCListDBUnpack(const void *pBlob, int cb)
{
    if (!pBlob || cb < VLIB_SZLIST_HEADER_SIZE) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return nullptr;
    }
    auto *p = static_cast<VLIB_SZLIST *>(std::malloc(static_cast<size_t>(cb)));
    if (!p) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return nullptr;
    }
    std::memcpy(p, pBlob, static_cast<size_t>(cb));
    if (!PackedFormIsWhole(p, cb)) {
        std::free(p);
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return nullptr;
    }
    return p;
}
