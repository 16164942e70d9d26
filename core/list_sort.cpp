// Sorting and labelling of a list's order.
#include "szlist_internal.hpp"

void VLIBCSzListSort(PVLIB_SZLIST pList, int flags)
{
    if (!pList)
        return;
    int order = VLIB_SZLIST_SORT_NONE;
    if (flags & VLIB_SZLIST_SORT_BYTE)
        order = VLIB_SZLIST_SORT_BYTE;
    else if (flags & VLIB_SZLIST_SORT_CASE)
        order = VLIB_SZLIST_SORT_CASE;
    // A list already labelled with another order is reordered too: the label must
    // always describe the order the binary searches rely on.
    if (order != VLIB_SZLIST_SORT_NONE && pList->sortFlags != order) {
        vlib::detail::ListCompact(pList);
        vlib::detail::ListSortItems(pList, order == VLIB_SZLIST_SORT_CASE);
    }
    pList->sortFlags = order;
}
