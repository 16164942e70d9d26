/*
 * Tests whether a line belongs to a key and, if so, cuts it in place before its value.
 */
#include <string.h>

#include "kvfile_internal.hpp"
#include "vlib/kvfile.h"

int VLIBCFileLineKeyMatch(char *szLine, const char *szKey)
{
    if (!szLine || !szKey || !vlib::IsLineOfKey(szLine, szKey))
        return 0;
    vlib::KeyText kt = vlib::SplitKeyText(szLine);
    if (kt.rest)
        szLine[kt.rest - 1 - szLine] = '\0';
    return 1;
}
