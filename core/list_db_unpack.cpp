// Rebuilds a list from its packed form, after checking that the form is whole: the
// blob comes from a cache file and must not lead reads outside the block, nor writes
// outside it when the list grows (each item's string is copied once then, so no two items
// may share one).
#include <algorithm>
#include <cstdlib>
#include <new>
#include <vector>

#include "szlist_internal.hpp"
#include "vlib/error.h"

namespace {

/* Every string but the empty items' shared last byte lies in bytes of its own. */
bool StringsApart(const VLIB_SZLIST *p)
{
    std::vector<uint32_t> offs;
    offs.reserve(static_cast<size_t>(p->nItem));
    for (int i = 0; i < p->nItem; ++i) {
        if (!vlib::detail::ListIsEmptyItem(p, i))
            offs.push_back(p->offItem[i]);
    }
    std::sort(offs.begin(), offs.end());
    const char *base = reinterpret_cast<const char *>(p);
    for (size_t i = 1; i < offs.size(); ++i) {
        if (offs[i - 1] + std::strlen(base + offs[i - 1]) + 1 > offs[i])
            return false;
    }
    return true;
}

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
    return StringsApart(p);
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
    bool whole = false;
    try {
        whole = PackedFormIsWhole(p, cb);
    } catch (const std::bad_alloc &) {
        std::free(p);
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return nullptr;
    }
    if (!whole) {
        std::free(p);
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return nullptr;
    }
    return p;
}
