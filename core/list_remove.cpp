// Removal of an item; the removed text stays in the block as dead bytes.
#include "szlist_internal.hpp"
#include "vlib/error.h"

const char *VLIBCSzListRemove(PVLIB_SZLIST pList, int idx)
{
    if (!pList || pList->nItem <= 0 || idx < 0 || idx >= pList->nItem) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return nullptr;
    }
    // Fetched before the move below overwrites this item's offset. The text itself is not touched,
    // so the returned pointer stays readable until the list's block is next changed or freed.
    const char *sz = vlib::detail::ListItem(pList, idx);
    std::memmove(&pList->offItem[idx], &pList->offItem[idx + 1],
                 sizeof(uint32_t) * static_cast<size_t>(pList->nItem - idx - 1));
    pList->nItem--;
    // Only the 4-byte offset slot returns to the free gap.
    pList->cbFree += 4;
    return sz;
}

const char *VLIBCSzListShift(PVLIB_SZLIST pList)
{
    return VLIBCSzListRemove(pList, 0);
}

const char *VLIBCSzListPop(PVLIB_SZLIST pList)
{
    // An empty list also yields -1, which the removal refuses.
    return VLIBCSzListRemove(pList, pList ? pList->nItem - 1 : -1);
}
