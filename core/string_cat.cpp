// Appending to a growing heap buffer.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "vlib/error.h"
#include "vlib/strutil.h"

// Appends a string to a heap buffer owned by the caller, allocating it on first use and growing it
// when the text and its terminator do not fit. The pointer and size are updated together, after an
// allocation has succeeded.
int VLIBCStrCat(char **pszBuf, int *pcbBuf, const char *szStr)
{
    if (!pszBuf || !pcbBuf) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    if (!szStr || !*szStr)
        return 0;
    size_t len = std::strlen(szStr);
    // Growth is at least 1024 bytes: appending 10 bytes asks for 1024, appending 2000 asks for
    // 2001.
    size_t step = std::max<size_t>(1024, len + 1);
    if (!*pszBuf || *pcbBuf <= 0) {
        if (step > INT32_MAX) {
            VLIB_ERR(VLIB_ERR_NO_MEMORY);
            return -1;
        }
        char *fresh = static_cast<char *>(std::calloc(1, step));
        if (!fresh) {
            VLIB_ERR(VLIB_ERR_NO_MEMORY);
            return -1;
        }
        *pszBuf = fresh;
        *pcbBuf = static_cast<int>(step);
    }
    size_t used = std::strlen(*pszBuf);
    size_t size = static_cast<size_t>(*pcbBuf);
    // With size 1024 and used 1020, 3 more bytes and the terminator just fit; 4 make it grow.
    if (size - used < len + 1) {
        if (size + step > INT32_MAX) {
            VLIB_ERR(VLIB_ERR_NO_MEMORY);
            return -1;
        }
        char *grown = static_cast<char *>(std::realloc(*pszBuf, size + step));
        // A failed realloc leaves the old block valid, so the caller keeps its text.
        if (!grown) {
            VLIB_ERR(VLIB_ERR_NO_MEMORY);
            return -1;
        }
        *pszBuf = grown;
        *pcbBuf = static_cast<int>(size + step);
    }
    if (used == 0)
        std::snprintf(*pszBuf, static_cast<size_t>(*pcbBuf), "%s", szStr);
    else
        std::memcpy(*pszBuf + used, szStr, len + 1);
    return 0;
}
