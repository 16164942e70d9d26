// Joining the items of a list with a separator into a caller's heap buffer.
#include <climits>
#include <cstdlib>

#include "szlist_internal.hpp"
#include "vlib/error.h"
#include "vlib/log.h"

int VLIBCSzListJoin(const VLIB_SZLIST *pList, const char *szSep, char **pszBuf, int *pcbBuf)
{
    if (!pList || !szSep || !pszBuf || !*pszBuf || !pcbBuf || *pcbBuf < 0) {
        VLOG_ERR("Parameter error");
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    // An empty list returns 0 and leaves the caller's buffer and size as they were.
    if (pList->nItem == 0)
        return 0;
    size_t cbSep = std::strlen(szSep);
    // Counts one separator after each item, the last included, plus the terminator. For "a" and
    // "bc" joined by ", " that is 1 + 3 + 4 = 8, and 8 is returned although the text "a, bc" has 5
    // characters.
    int64_t cbNeed = 1;
    for (int i = 0; i < pList->nItem; ++i)
        cbNeed += static_cast<int64_t>(std::strlen(vlib::detail::ListItem(pList, i)) + cbSep);
    if (cbNeed > INT_MAX) {
        VLOG_ERR("Out of memory!!");
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return -1;
    }
    if (*pcbBuf < cbNeed) {
        void *grown = std::realloc(*pszBuf, static_cast<size_t>(cbNeed));
        if (!grown) {
            // A failed realloc leaves the old block allocated, so it is freed here and the
            // caller's pointer cleared to prevent a second free.
            std::free(*pszBuf);
            *pszBuf = nullptr;
            VLOG_ERR("Out of memory!!");
            VLIB_ERR(VLIB_ERR_NO_MEMORY);
            return -1;
        }
        *pszBuf = static_cast<char *>(grown);
        *pcbBuf = static_cast<int>(cbNeed);
    }
    char *out = *pszBuf;
    std::memset(out, 0, static_cast<size_t>(*pcbBuf));
    for (int i = 0; i < pList->nItem; ++i) {
        const char *sz = vlib::detail::ListItem(pList, i);
        size_t len = std::strlen(sz);
        std::memcpy(out, sz, len);
        std::memcpy(out + len, szSep, cbSep);
        out += len + cbSep;
    }
    *(out - cbSep) = '\0';
    return static_cast<int>(cbNeed);
}
