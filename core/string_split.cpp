// The splitting loop shared by the token and field splitters.
#include <cstdlib>
#include <cstring>

#include "string_split.hpp"
#include "vlib/error.h"

namespace vlib::detail {

int SplitInto(const char *szStr, const char *szSep, PVLIB_SZLIST *ppList, FieldWalker next)
{
    if (!szStr || !szSep || !ppList || !*ppList) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    // The walker gets a copy because strsep overwrites each separator it finds with a NUL.
    char *copy = strdup(szStr);
    if (!copy) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return -1;
    }
    int count = 0;
    // The walker moves cursor on and leaves it null at the end, so copy keeps the start of the
    // block for the free.
    char *cursor = copy;
    for (char *field; (field = next(&cursor, szSep)) != nullptr; ++count) {
        if (VLIBCSzListPush(ppList, field) < 0) {
            count = -1;
            break;
        }
    }
    std::free(copy);
    return count;
}

}  // namespace vlib::detail
