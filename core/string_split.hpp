// Splitting a copy of a text into a string list with a field walker.
#ifndef VLIB_CORE_STRING_SPLIT_HPP
#define VLIB_CORE_STRING_SPLIT_HPP

#include "vlib/szlist.h"

namespace vlib::detail {

using FieldWalker = char *(*)(char **pszCursor, const char *szSep);

/* Pushes every field the walker yields; their number, or -1 (fields pushed stay). */
int SplitInto(const char *szStr, const char *szSep, PVLIB_SZLIST *ppList, FieldWalker next);

}  // namespace vlib::detail

#endif
