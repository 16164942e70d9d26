#include <string.h>

#include "vlib/kvfile.h"
#include "vlib/strtrim.h"

int VLIBCFileLineKeyMatch(char *szLine, const char *szKey)
{
    if (!szLine || !szKey || szLine[0] == '#' || szLine[0] == ';')
        return 0;
    char *cursor = szLine;
    char *keyText = VLIBCStrTokNext(&cursor, "=");
    if (!keyText)
        return 0;
    VLIBCStrTrimSpace(keyText, nullptr);
    return strcmp(keyText, szKey) == 0 ? 1 : 0;
}
