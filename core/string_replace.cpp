// Replacing the first occurrence of a substring, into a buffer or in place.
#include <cstring>

#include "vlib/error.h"
#include "vlib/strutil.h"

// Replaces the first match of szOld, in szBuf when it is a separate buffer and otherwise within
// szStr. It returns 1 after a replacement, 0 without a match and -1 on bad arguments or too little
// room.
int VLIBCStrReplace(char *szStr, const char *szOld, const char *szNew, char *szBuf, size_t cbBuf)
{
    if (!szStr || !szOld || !szNew) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    size_t lenStr = std::strlen(szStr), lenOld = std::strlen(szOld), lenNew = std::strlen(szNew);
    long long cbNeed = static_cast<long long>(lenStr) + static_cast<long long>(lenNew) -
                       static_cast<long long>(lenOld) + 1;
    // Checked before the search and in place too: "bc" to "xyz" in "abcd" needs 4 + 3 - 2 + 1 = 6
    // bytes.
    if (static_cast<long long>(cbBuf) < cbNeed) {
        VLIB_ERR(VLIB_ERR_BUFFER_SMALL);
        return -1;
    }
    char *hit = std::strstr(szStr, szOld);
    if (!hit)
        return 0;
    size_t before = static_cast<size_t>(hit - szStr);
    const char *rest = hit + lenOld;
    size_t cbRest = lenStr - before - lenOld + 1;
    if (szBuf && szBuf != szStr) {
        std::memmove(szBuf, szStr, before);
        std::memmove(szBuf + before + lenNew, rest, cbRest);
        std::memcpy(szBuf + before, szNew, lenNew);
        return 1;
    }
    // The tail with its terminator moves first, or a longer szNew would overwrite it.
    std::memmove(hit + lenNew, rest, cbRest);
    std::memcpy(hit, szNew, lenNew);
    return 1;
}
