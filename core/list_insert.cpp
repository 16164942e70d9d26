// Insertion of a copied string at an index, at the end, or at the start; a sorted list
// places it at its sorted position instead.
#include "szlist_internal.hpp"
#include "vlib/error.h"

using namespace vlib::detail;

int VLIBCSzListInsert(PVLIB_SZLIST *ppList, int idx, const char *szStr)
{
    if (!ppList || !*ppList || !szStr || idx < 0) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    TextCopy keep;
    szStr = ListDetach(*ppList, szStr, keep);
    if (!szStr)
        return -1;
    VLIB_SZLIST *p = *ppList;
    if (ListIsSorted(p->sortFlags)) {
        int r = ListSearch(p, szStr, p->sortFlags == VLIB_SZLIST_SORT_CASE);
        idx = r >= 0 ? r : ~r;
    }
    size_t len = std::strlen(szStr);
    int64_t pads = idx > p->nItem ? static_cast<int64_t>(idx) - p->nItem : 0;
    auto need = [&](const VLIB_SZLIST *q) { return ListStringCost(q, len) + 4 + 4 * pads; };
    // Growth can empty the string area, which changes the cost of an empty text.
    while ((*ppList)->cbFree < need(*ppList)) {
        if (ListEnsureFree(ppList, need(*ppList)) < 0)
            return -1;
    }
    p = *ppList;
    int64_t cbNeed = need(p);
    uint32_t off = ListPlaceString(p, szStr, len);
    if (idx < p->nItem) {
        std::memmove(&p->offItem[idx + 1], &p->offItem[idx],
                     sizeof(uint32_t) * static_cast<size_t>(p->nItem - idx));
        p->nItem++;
    } else {
        for (int i = p->nItem; i < idx; ++i)
            p->offItem[i] = p->offEmpty;
        p->nItem = idx + 1;
    }
    p->offItem[idx] = off;
    p->cbFree -= static_cast<int32_t>(cbNeed);
    return idx;
}

int VLIBCSzListPush(PVLIB_SZLIST *ppList, const char *szStr)
{
    if (!ppList || !*ppList) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    return VLIBCSzListInsert(ppList, (*ppList)->nItem, szStr);
}

int VLIBCSzListUnshift(PVLIB_SZLIST *ppList, const char *szStr)
{
    return VLIBCSzListInsert(ppList, 0, szStr);
}
