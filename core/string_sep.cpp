// Splitting a text into every field, empty ones included.
#include <cstring>

#include "string_split.hpp"
#include "vlib/strutil.h"

int VLIBCStrSep(const char *szStr, const char *szSep, PVLIB_SZLIST *ppList)
{
    return vlib::detail::SplitInto(szStr, szSep, ppList, strsep);
}
