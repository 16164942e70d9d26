#include <stdlib.h>
#include <string.h>

#include "share_int.hpp"

PVELMSHARE VELMShareAlloc(const VELMSHARE *pTemplate)
{
    if (!pTemplate || !pTemplate->szName || !pTemplate->szPath || pTemplate->fType < 0 ||
        pTemplate->browseable < 0 || pTemplate->ftpFlags < 0) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return nullptr;
    }
    if (!BlVLIBIsShareName(pTemplate->szName)) {
        VLIB_ERR(VELM_ERR_SHARE_NAME);
        return nullptr;
    }
    if (pTemplate->szPath[0] != '/') {
        VLIB_ERR(VELM_ERR_NO_COMPONENT);
        return nullptr;
    }
    /* In field order; laid out from the end of the block, the name last. */
    const char *strings[6] = {pTemplate->szName,   pTemplate->szComment, pTemplate->szPath,
                              pTemplate->szDenyList, pTemplate->szRWList, pTemplate->szROList};
    size_t cb = sizeof(VELMSHARE);
    for (const char *sz : strings)
        if (sz && *sz)
            cb += strlen(sz) + 1;
    PVELMSHARE pShare = (PVELMSHARE)calloc(1, cb);
    if (!pShare) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return nullptr;
    }
    char *end = (char *)pShare + cb;
    char *pos = end;
    char **fields[6] = {&pShare->szName,     &pShare->szComment, &pShare->szPath,
                        &pShare->szDenyList, &pShare->szRWList,  &pShare->szROList};
    for (int i = 0; i < 6; i++) {
        if (!strings[i] || !*strings[i]) {
            *fields[i] = end - 1;
            continue;
        }
        size_t len = strlen(strings[i]);
        pos -= len + 1;
        memcpy(pos, strings[i], len + 1);
        *fields[i] = pos;
    }
    /* The name was given and laid out first: the block's last byte is its NUL, the one
     * every absent string points at. */
    pShare->fType = pTemplate->fType;
    pShare->browseable = pTemplate->browseable;
    pShare->ftpFlags = pTemplate->ftpFlags;
    pShare->status = pTemplate->status;
    pShare->lenEncKey = pTemplate->lenEncKey;
    pShare->cbAlloc = pShare->cbUsed = (int)cb;
    return pShare;
}
