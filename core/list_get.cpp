// The string of one item.
#include "szlist_internal.hpp"
#include "vlib/error.h"

const char *VLIBCSzListGet(const VLIB_SZLIST *pList, int idx)
{
    // An empty list refuses every index, since idx must stay below nItem.
    if (!pList || idx < 0 || idx >= pList->nItem) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return nullptr;
    }
    return vlib::detail::ListItem(pList, idx);
}
