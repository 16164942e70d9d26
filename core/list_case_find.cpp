// Look-up of a string in caseless collation comparison.
#include "szlist_internal.hpp"
#include "vlib/error.h"

int VLIBCSzListCaseFind(const VLIB_SZLIST *pList, const char *szStr)
{
    if (!pList || !szStr || pList->sortFlags == VLIB_SZLIST_SORT_BYTE) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    // The binary search needs the list in the same caseless order it compares by.
    if (pList->sortFlags == VLIB_SZLIST_SORT_CASE) {
        int r = vlib::detail::ListSearch(pList, szStr, true);
        // A miss is a negative number that encodes the insert position, so it is folded to -1.
        return r >= 0 ? r : -1;
    }
    return vlib::detail::ListScan(pList, szStr, true);
}
