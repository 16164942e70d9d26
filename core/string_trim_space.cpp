#include <stdint.h>
#include <string.h>

#include "vlib/error.h"
#include "vlib/strtrim.h"

static bool IsTrimSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

int VLIBCStrTrimSpace(char *szSrc, char *szDst)
{
    if (!szSrc) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    size_t cbSrc = strlen(szSrc);
    if (!szDst)
        szDst = szSrc;
    // A destination inside the text would be overwritten while it is read.
    uintptr_t src = (uintptr_t)szSrc, dst = (uintptr_t)szDst;
    if (dst > src && dst <= src + cbSrc) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    const char *begin = szSrc;
    const char *end = szSrc + cbSrc;
    while (begin < end && IsTrimSpace(*begin))
        begin++;
    while (end > begin && IsTrimSpace(end[-1]))
        end--;
    if (end - begin >= 2 && begin[0] == '"' && end[-1] == '"') {
        begin++;
        end--;
    }
    size_t len = (size_t)(end - begin);
    memmove(szDst, begin, len);
    szDst[len] = '\0';
    return (int)len;
}
