// A section header: '[' first, ']' as the last character that is not white space, and
// at least one character between them.
#include <ctype.h>

#include "vlib/sectfile.h"

int VLIBCFileIsSection(const char *szLine, int len)
{
    if (!szLine || len < 3 || szLine[0] != '[')
        return 0;
    int last = len - 1;
    while (last > 0 && isspace((unsigned char)szLine[last]))
        --last;
    return last >= 2 && szLine[last] == ']' ? 1 : 0;
}
