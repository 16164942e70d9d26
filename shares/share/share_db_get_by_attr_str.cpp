#include <string.h>

#include "share_int.hpp"

/* The share's folder holds the path: its path is the path or a leading part of it that
 * ends before a "/". */
static bool FolderHolds(const char *szShare, const char *szPath)
{
    size_t len = strlen(szShare);
    if (len == 0 || strncmp(szShare, szPath, len) != 0)
        return false;
    return szPath[len] == '\0' || szPath[len] == '/';
}

int VELMShareDBGetByAttrStr(PVELMSHAREDB pDb, const char *szAttr, int attrType,
                            PVELMSHARE *ppShare)
{
    if (!pDb || !pDb->pDb || !szAttr || !ppShare || attrType != VELM_SHARE_ATTR_PATH) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    VLIBCBdbCursorSetType(pDb->pDb, VLIB_BDB_CURSOR_FIRST);
    PVELMSHARE pShare = nullptr, pBest = nullptr;
    size_t bestLen = 0;
    int ret = 0;
    for (;;) {
        if (VELMShareDBCursorGet(pDb, &pShare) != 0) {
            if (VLIBCErrGet() == VLIB_ERR_MALFORMED)
                continue;
            if (VLIBCErrGet() != VLIB_ERR_BDB_END)
                ret = -1;
            break;
        }
        /* Nested shares: the innermost folder that holds the path is its share. */
        size_t len = strlen(pShare->szPath);
        if (FolderHolds(pShare->szPath, szAttr) && (!pBest || len > bestLen)) {
            VELMShareFree(pBest);
            pBest = pShare;
            pShare = nullptr;
            bestLen = len;
        }
    }
    VELMShareFree(pShare);
    if (ret == 0 && !pBest) {
        VLIB_ERR(VELM_ERR_SHARE_NOT_FOUND);
        ret = -1;
    }
    if (ret == 0) {
        VELMShareFree(*ppShare);
        *ppShare = pBest;
        pBest = nullptr;
    }
    VELMShareFree(pBest);
    return ret;
}
