/*
 * Looks a share up by name and copies its path into the caller's buffer, which stays untouched on
 * failure.
 */
#include <string.h>

#include "share_int.hpp"
#include "vlib/log.h"

int VELMSharePathGet(const char *szName, char *szBuf, int cbBuf)
{
    if (!szName || !szBuf || cbBuf <= 0) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    PVELMSHARE pShare = nullptr;
    if (VELMShareGet(szName, &pShare) != 0) {
        VELMShareFree(pShare);
        return -1;
    }
    int ret = 0;
    size_t len = strlen(pShare->szPath);
    if (len == 0) {
        VLOG_ERR("Cannot get the path of %s.", szName);
        VLIB_ERR(VLIB_ERR_NOT_FOUND);
        ret = -1;
    } else if (len >= (size_t)cbBuf) {
        /* A cut path would name another folder. */
        VLIB_ERR(VLIB_ERR_BUFFER_SMALL);
        ret = -1;
    } else {
        // The terminator is copied too: with cbBuf 8 the longest path that fits has 7 characters.
        memcpy(szBuf, pShare->szPath, len + 1);
    }
    VELMShareFree(pShare);
    return ret;
}
