// The user record: fixed fields, then the strings packed behind them.
#include <stdlib.h>
#include <string.h>

#include "user_int.hpp"
#include "vlib/log.h"
#include "vlib/sysinfo.h"

// True when sz starts anywhere in the record's cbAlloc bytes; a null string is never inside.
static bool InsideBlock(const VELMUSER *pUser, const char *sz)
{
    const char *begin = (const char *)pUser;
    return sz && sz >= begin && sz < begin + pUser->cbAlloc;
}

// Record and strings share one heap block, so a single free() releases both. *ppUser must be null
// or a block that free() accepts; it is replaced only on success.
int VELMUserAlloc(PVELMUSER *ppUser, const char *szName, const char *szPasswd, uint32_t uid,
                  uint32_t gid, const char *szGecos, const char *szHome, const char *szShell,
                  int32_t expire, int32_t cannotChgPasswd, const char *szMisc)
{
    VLIB_CHECK_ARG(nullptr != ppUser, -1);
    VLIB_CHECK_ARG(nullptr != szName && '\0' != *szName, -1);
    // Same order as fields[] below, since the two arrays are walked by one index.
    const char *strings[] = {szName, szPasswd, szGecos, szHome, szShell, szMisc};
    size_t cbNeed = sizeof(VELMUSER);
    for (const char *sz : strings) {
        /* Refilling a block from its own strings would read what is being rewritten. */
        if (*ppUser && InsideBlock(*ppUser, sz)) {
            VLIB_ERR(VLIB_ERR_BAD_PARAM);
            return -1;
        }
        if (sz)
            cbNeed += strlen(sz) + 1;
    }
    // The block size is kept in cbAlloc, a signed 32-bit field.
    if (cbNeed > INT32_MAX) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return -1;
    }
    /* A new block, so that a failure leaves the caller's old one as it was. */
    void *pBlock = nullptr;
    size_t cbBlock = 0;
    if (VLIBCCheckAndRealloc(&pBlock, &cbBlock, cbNeed) != 0) {
        VLOG_ERR("VLIBCCheckAndRealloc failed. velmerr=0x%04X", VLIBCErrGet());
        return -1;
    }
    PVELMUSER pUser = (PVELMUSER)pBlock;
    char *pos = (char *)(pUser + 1);
    char *lastNul = nullptr;
    char **fields[] = {&pUser->szName, &pUser->szPasswd, &pUser->szGecos,
                       &pUser->szHome, &pUser->szShell,  &pUser->szMisc};
    for (size_t i = 0; i < 6; i++) {
        // A null string takes no space: its field points at the previous string's terminator and
        // reads as "". With "ann" and a null password, szPasswd points at the NUL after "ann". The
        // name comes first and is never null, so lastNul is set by then.
        if (!strings[i]) {
            *fields[i] = lastNul;
            continue;
        }
        size_t len = strlen(strings[i]);
        memcpy(pos, strings[i], len + 1);
        *fields[i] = pos;
        lastNul = pos + len;
        pos += len + 1;
    }
    pUser->uid = uid;
    pUser->gid = gid;
    pUser->expire = expire;
    pUser->cannotChgPasswd = cannotChgPasswd;
    pUser->type = velm::UserNameType(szName);
    pUser->miscNum = 0;
    pUser->cbAlloc = (int32_t)cbBlock;
    // From here on, pointers into the old record's strings are dead.
    free(*ppUser);
    *ppUser = pUser;
    return 0;
}
