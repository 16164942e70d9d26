// A new empty string list.
#include <cstdlib>

#include "vlib/error.h"
#include "vlib/szlist.h"

PVLIB_SZLIST VLIBCSzListAlloc(int cb)
{
    if (cb < VLIB_SZLIST_MIN_SIZE)
        cb = VLIB_SZLIST_MIN_SIZE;
    auto *p = static_cast<VLIB_SZLIST *>(std::calloc(1, static_cast<size_t>(cb)));
    if (!p) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return nullptr;
    }
    // With a final cb of 4096, offStrTop is 4096, one past the block, and offEmpty is 4095, a byte
    // that calloc zeroed and that therefore reads as an empty string.
    p->cbTotal = cb;
    p->cbFree = cb - VLIB_SZLIST_HEADER_SIZE;
    p->sortFlags = VLIB_SZLIST_SORT_NONE;
    p->offStrTop = static_cast<uint32_t>(cb);
    p->offEmpty = static_cast<uint32_t>(cb - 1);
    return p;
}
