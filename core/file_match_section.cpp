// Is the line "[<name>]" followed by nothing but white space?
#include <ctype.h>
#include <string.h>

#include "vlib/error.h"
#include "vlib/sectfile.h"

int VLIBCFileMatchSection(const char *szLine, int len, const char *szSection)
{
    if (!szLine || !szSection) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    size_t nameLen = strlen(szSection);
    // The length test comes first and guards the reads after it: for the name "ab" the line must
    // hold at least 4 bytes, so that szLine[3] exists when it is compared with ']'.
    if (len < 0 || (size_t)len < nameLen + 2 || szLine[0] != '[' ||
        memcmp(szLine + 1, szSection, nameLen) != 0 || szLine[nameLen + 1] != ']')
        return 0;
    for (int i = (int)nameLen + 2; i < len; ++i)
        if (!isspace((unsigned char)szLine[i]))
            return 0;
    return 1;
}
