/*
 * Trims a text into a separate buffer or, with a null destination, in place, and returns the
 * trimmed length.
 */
#include <stdint.h>
#include <string.h>

#include "trim_view.hpp"
#include "vlib/error.h"
#include "vlib/strtrim.h"

int VLIBCStrTrimSpace(char *szSrc, char *szDst)
{
    if (!szSrc) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    size_t cbSrc = strlen(szSrc);
    if (!szDst)
        szDst = szSrc;
    // A destination inside the text would be overwritten while it is read.
    uintptr_t src = (uintptr_t)szSrc, dst = (uintptr_t)szDst;
    if (dst > src && dst <= src + cbSrc) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    std::string_view trimmed = vlib::TrimView(std::string_view(szSrc, cbSrc));
    // In place the two ranges overlap, hence memmove. The NUL must come second: for "  ab" it
    // lands on index 2, where the 'a' still stands before the move.
    memmove(szDst, trimmed.data(), trimmed.size());
    szDst[trimmed.size()] = '\0';
    return (int)trimmed.size();
}
