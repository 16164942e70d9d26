// The packed form of a list: its block already holds offsets, so packing is a copy.
#include <cstdlib>

#include "szlist_internal.hpp"
#include "vlib/error.h"

void *VLIBCListDBPack(const VLIB_SZLIST *pList, int cb)
{
    // A size below the list's own would cut the copy short.
    if (!pList || cb <= 0 || cb < pList->cbTotal) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return nullptr;
    }
    void *blob = std::calloc(1, static_cast<size_t>(cb));
    if (!blob) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return nullptr;
    }
    std::memcpy(blob, pList, static_cast<size_t>(pList->cbTotal));
    return blob;
}
