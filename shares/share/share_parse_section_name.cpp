#include <string.h>

#include "share_int.hpp"

int VELMShareParseSectionName(const char *szLine, char *szBuf, size_t cbBuf)
{
    if (!szLine || !szBuf || cbBuf == 0) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    const char *begin = strchr(szLine, '[');
    begin = begin ? begin + 1 : szLine;
    const char *end = strrchr(begin, ']');
    size_t len = end ? (size_t)(end - begin) : strlen(begin);
    /* A name that does not fit is refused: a cut one would name another share. */
    if (len >= cbBuf) {
        VLIB_ERR(VLIB_ERR_BUFFER_SMALL);
        return -1;
    }
    memcpy(szBuf, begin, len);
    szBuf[len] = '\0';
    return 0;
}
