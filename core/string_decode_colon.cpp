// Decoding the colon escape of colon-separated records.
#include <cstring>

#include "vlib/error.h"
#include "vlib/strutil.h"

// Copies the text while turning ";," into ":" and ";;" into ";", and returns the decoded length:
// "a;,b;;c" gives "a:b;c" and 5. The output is never longer than the source.
int VLIBCStrDecodeColon(const char *szSrc, char *szDst, size_t cbDst)
{
    if (!szSrc || !szDst || szDst == szSrc) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    if (cbDst < std::strlen(szSrc) + 1) {
        VLIB_ERR(VLIB_ERR_BUFFER_SMALL);
        return -1;
    }
    size_t o = 0;
    for (const char *p = szSrc; *p; ++p) {
        if (*p != ';') {
            szDst[o++] = *p;
            continue;
        }
        if (p[1] == ',')
            szDst[o++] = ':';
        else if (p[1] == ';')
            szDst[o++] = ';';
        else
            break;
        // Skips the second byte of the pair; a ';' with another follower has ended decoding, so
        // "a;x" gives "a".
        ++p;
    }
    szDst[o] = '\0';
    return static_cast<int>(o);
}
