// Escaping every byte of a text with a backslash for a shell command line.
#include "vlib/strutil.h"

int VLIBCStrBackslashEscape(const char *szSrc, char *szDst, size_t cbDst)
{
    if (!szSrc || !szDst || cbDst == 0)
        return -1;
    size_t o = 0;
    for (const char *p = szSrc; *p; ++p) {
        if (o + 2 >= cbDst) {
            szDst[o] = '\0';
            return -1;
        }
        szDst[o++] = '\\';
        szDst[o++] = *p;
    }
    szDst[o] = '\0';
    return 0;
}
