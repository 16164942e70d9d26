/*
 * Walks a cursor through a text with strsep, passing over the empty fields between adjacent
 * separators.
 */
#include <string.h>

#include "vlib/strtrim.h"

char *VLIBCStrTokNext(char **pszCursor, const char *szSeparators)
{
    if (!pszCursor || !szSeparators)
        return nullptr;
    char *tok;
    do {
        tok = strsep(pszCursor, szSeparators);
    } while (tok && !*tok);
    return tok;
}
