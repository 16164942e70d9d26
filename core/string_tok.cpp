// Splitting a text into its non-empty tokens.
#include "string_split.hpp"
#include "vlib/strtrim.h"
#include "vlib/strutil.h"

int VLIBCStrTok(const char *szStr, const char *szSep, PVLIB_SZLIST *ppList)
{
    return vlib::detail::SplitInto(szStr, szSep, ppList, VLIBCStrTokNext);
}
