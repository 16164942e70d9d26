// Lower-casing bytes through the C library's table of the current locale.
#include <cctype>
#include <cstring>

#include "vlib/error.h"
#include "vlib/strutil.h"

// Lower-cases byte by byte into szBuf, or in place when szBuf is null, and returns the buffer
// written. Multibyte characters are not treated as units.
char *VLIBCStrCaseLower(char *szStr, int unused, char *szBuf, size_t cbBuf)
{
    (void)unused;
    if (!szStr) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return nullptr;
    }
    size_t len = std::strlen(szStr);
    // The terminator counts: a text of 5 bytes needs cbBuf of 6.
    if (szBuf && cbBuf < len + 1) {
        VLIB_ERR(VLIB_ERR_BUFFER_SMALL);
        return nullptr;
    }
    char *out = szBuf ? szBuf : szStr;
    for (size_t i = 0; i < len; ++i)
        out[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(szStr[i])));
    out[len] = '\0';
    return out;
}
