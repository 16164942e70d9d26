// Growth, comparison, search, compaction and item sorting of string lists.
#include <algorithm>
#include <cstdlib>

#include "szlist_internal.hpp"
#include "vlib/error.h"
#include "vlib/unicode.h"

namespace vlib::detail {

namespace {

/* One doubling: live strings are copied in index order (item 0 nearest the end), so
 * dead bytes are dropped; empty items point at the new last byte. */
PVLIB_SZLIST ListDouble(const VLIB_SZLIST *pOld)
{
    int64_t cbNew = 2 * static_cast<int64_t>(pOld->cbTotal);
    if (cbNew > INT32_MAX)
        return nullptr;
    auto *pNew = static_cast<VLIB_SZLIST *>(std::calloc(1, static_cast<size_t>(cbNew)));
    if (!pNew)
        return nullptr;
    pNew->cbTotal = static_cast<int32_t>(cbNew);
    pNew->nItem = pOld->nItem;
    pNew->sortFlags = pOld->sortFlags;
    pNew->offStrTop = static_cast<uint32_t>(cbNew);
    pNew->offEmpty = static_cast<uint32_t>(cbNew - 1);
    // Free space is what remains after the header and one 4-byte offset per item; the loop then
    // takes off each copied string.
    int64_t cbFree = cbNew - VLIB_SZLIST_HEADER_SIZE - 4 * static_cast<int64_t>(pOld->nItem);
    for (int i = 0; i < pOld->nItem; ++i) {
        if (ListIsEmptyItem(pOld, i)) {
            pNew->offItem[i] = pNew->offEmpty;
            continue;
        }
        const char *sz = ListItem(pOld, i);
        size_t len = std::strlen(sz);
        // The cost must be taken before placing the string, because it depends on offStrTop, which
        // ListPlaceString lowers. An empty text placed first costs 2 bytes here but would be
        // counted as 1 afterwards.
        cbFree -= ListStringCost(pNew, len);
        pNew->offItem[i] = ListPlaceString(pNew, sz, len);
    }
    pNew->cbFree = static_cast<int32_t>(cbFree);
    return pNew;
}

}  // namespace

int ListEnsureFree(PVLIB_SZLIST *ppList, int64_t cbNeed)
{
    // One doubling may not be enough. Each one frees the old block, so pointers into the list
    // taken before the call must be fetched again from *ppList.
    while ((*ppList)->cbFree < cbNeed) {
        PVLIB_SZLIST pNew = ListDouble(*ppList);
        if (!pNew) {
            VLIB_ERR(VLIB_ERR_NO_MEMORY);
            return -1;
        }
        std::free(*ppList);
        *ppList = pNew;
    }
    return 0;
}

int ListCompare(const char *a, const char *b, bool caseless)
{
    if (caseless)
        return VLIBCUnicodeUTF8StrCaseCmp(a, b);
    // The result is reduced to -1, 0 or 1 because strcmp may return other values, and -2 is
    // reserved for a failed collation.
    int c = std::strcmp(a, b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// The list must already be in the order that caseless selects. With items "a" and "c", the key "b"
// moves lo to 1 and hi to 0 and gives ~1, which is -2. The complement keeps a miss at position 0
// (-1) apart from a hit at index 0.
int ListSearch(const VLIB_SZLIST *p, const char *szKey, bool caseless)
{
    int lo = 0, hi = p->nItem - 1;
    while (lo <= hi) {
        int mid = lo + (hi - lo) / 2;
        int c = ListCompare(szKey, ListItem(p, mid), caseless);
        if (c == -2)
            return ~lo;
        if (c < 0)
            hi = mid - 1;
        else if (c > 0)
            lo = mid + 1;
        else
            return mid;
    }
    return ~lo;
}

int ListScan(const VLIB_SZLIST *p, const char *szKey, bool caseless)
{
    for (int i = 0; i < p->nItem; ++i) {
        // A failed comparison (-2) counts as no match, and the scan goes on.
        if (!ListIsEmptyItem(p, i) && ListCompare(szKey, ListItem(p, i), caseless) == 0)
            return i;
    }
    return -1;
}

void ListCompact(VLIB_SZLIST *p)
{
    int kept = 0;
    for (int i = 0; i < p->nItem; ++i) {
        // kept never runs ahead of i, so no offset is overwritten before it is read. Only slots
        // move: dropping 2 of 5 items adds 8 bytes to cbFree and leaves the strings where they
        // are.
        if (!ListIsEmptyItem(p, i))
            p->offItem[kept++] = p->offItem[i];
    }
    p->cbFree += 4 * (p->nItem - kept);
    p->nItem = kept;
}

void ListSortItems(VLIB_SZLIST *p, bool caseless)
{
    // A merge sort stays within bounds even when a failed collation makes the order
    // inconsistent.
    const char *base = ListBase(p);
    std::stable_sort(p->offItem, p->offItem + p->nItem, [base, caseless](uint32_t a, uint32_t b) {
        // Only -1 means "before", so a failed comparison (-2) is treated like a tie. The sort
        // moves offsets, not strings, which keeps base valid throughout.
        return ListCompare(base + a, base + b, caseless) == -1;
    });
}

}  // namespace vlib::detail
