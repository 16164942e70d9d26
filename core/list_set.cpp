// Replacement of an item's string; a sorted list is re-sorted afterwards.
#include "szlist_internal.hpp"
#include "vlib/error.h"

using namespace vlib::detail;

int VLIBCSzListSet(PVLIB_SZLIST *ppList, int idx, const char *szStr)
{
    if (!ppList || !*ppList || !szStr || idx < 0 || idx >= (*ppList)->nItem) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    // szStr may be a text of this same list, which the steps below can overwrite or move.
    TextCopy keep;
    szStr = ListDetach(*ppList, szStr, keep);
    if (!szStr)
        return -1;
    size_t len = std::strlen(szStr);
    VLIB_SZLIST *p = *ppList;
    char *szOld = ListItem(p, idx);
    // A text that fits overwrites the old one and needs no free space. An empty item may share the
    // block's last byte with others, but only an empty text passes this test for it, so that byte
    // stays zero.
    if (len <= std::strlen(szOld)) {
        std::memcpy(szOld, szStr, len + 1);
    } else {
        // Make room first: the copy goes into the gap, never past it.
        while ((*ppList)->cbFree < ListStringCost(*ppList, len)) {
            if (ListEnsureFree(ppList, ListStringCost(*ppList, len)) < 0)
                return -1;
        }
        p = *ppList;
        p->cbFree -= static_cast<int32_t>(ListStringCost(p, len));
        p->offItem[idx] = ListPlaceString(p, szStr, len);
    }
    if (p->sortFlags == VLIB_SZLIST_SORT_BYTE) {
        // Sorted directly, because VLIBCSzListSort does nothing when the label already matches.
        ListSortItems(p, false);
        // The item may have moved, so its index is looked up again; among equal strings it may be
        // that of another one.
        return VLIBCSzListFind(p, szStr);
    }
    if (p->sortFlags == VLIB_SZLIST_SORT_CASE) {
        ListSortItems(p, true);
        return VLIBCSzListCaseFind(p, szStr);
    }
    return idx;
}
