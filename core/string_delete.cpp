// Deleting the first occurrence of a substring.
#include "vlib/strutil.h"

int VLIBCStrDelete(char *szStr, const char *szSub, char *szBuf, size_t cbBuf)
{
    return VLIBCStrReplace(szStr, szSub, "", szBuf, cbBuf);
}
