/*
 * Stores one section of smb.conf in the share database. A share section becomes a record that is
 * set as a new share, while a reserved section keeps its raw lines under its own name. A share
 * whose key is already taken fails either way, but if the two names differ in more than letter
 * case the key is marked as well.
 */
#include <string.h>
#include <strings.h>

#include <string>

#include "share_int.hpp"
#include "vlib/log.h"

/* A section whose name folds to the key of an earlier share of another name is another
 * share to the file server: the key is marked, so that neither is handed out as the other
 * and no regeneration drops one. */
static void TwiceMark(PVELMSHAREDB pDb, const char *szName)
{
    // The lookup and the marking can change the error record, and the caller still has to see the
    // name clash that led here.
    int saved = VLIBCErrGet();
    const char *savedFile = VLIBCErrFileGet();
    int savedLine = VLIBCErrLineGet();
    std::string key;
    PVELMSHARE pFirst = nullptr;
    // Names that differ in letter case alone, such as [Data] and [DATA], are a plain repeat and
    // get no mark.
    if (velm::ShareKey(szName, key) && VELMShareDBGet(pDb, szName, &pFirst) == 0 &&
        strcasecmp(pFirst->szName, szName) != 0) {
        const std::string mark = velm::ShareKeyTwiceMark(key);
        VLOG_ERR("sections [%s] and [%s] of smb.conf are one share name here: both refused", pFirst->szName, szName);
        // The value is the later section's name; ShareKeyIsTwice tests just that the mark exists.
        if (VLIBCBdbSet(pDb->pDb, mark.data(), mark.size(), szName, strlen(szName)) != 0)
            VLOG_ERR("cannot mark share name [%s], velmerr=0x%04X", szName, VLIBCErrGet());
    }
    VELMShareFree(pFirst);
    VLIBCErrSetEx(saved, savedFile, savedLine);
}

int velm::ShareDBStoreSection(PVELMSHAREDB pDb, const VLIB_SZLIST *pLines,
                              const VLIB_SZHASH *pKeys, const char *szName, int secType,
                              ShareLists &lists)
{
    if (!pDb || !pLines || !pKeys || !szName) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    if (secType == VELM_SECTION_SHARE) {
        // A share section without keys stores nothing and still counts as success.
        if (pKeys->nItems == 0)
            return 0;
        PVELMSHARE pShare = ShareFromConf(szName, pKeys, lists);
        if (!pShare) {
            VLOG_ERR("ShareAllocFromConf [%s] failed. velmerr=0x%04X", szName, VLIBCErrGet());
            return -1;
        }
        // The null old name makes VELMShareDBSet refuse a key that exists instead of replacing its
        // record.
        int ret = VELMShareDBSet(pDb, nullptr, pShare);
        if (ret != 0) {
            VLOG_ERR("VELMShareDBSet failed. velmerr=0x%04X", VLIBCErrGet());
            if (VLIBCErrGet() == VELM_ERR_SHARE_EXISTS)
                TwiceMark(pDb, szName);
        }
        VELMShareFree(pShare);
        return ret;
    }
    if (secType == VELM_SECTION_RESERVED) {
        if (VLIBCListDBSet(pDb->pDb, szName, pLines) != 0) {
            VLOG_ERR("VLIBCListDBSet [%s] failed. velmerr=0x%04X", szName, VLIBCErrGet());
            return -1;
        }
        return 0;
    }
    VLOG_ERR("section type is unexpected! iSecType=%d", secType);
    VLIB_ERR(VLIB_ERR_SECTION_EMPTY);
    return -1;
}

int ShareDBSetOne(PVELMSHAREDB pDb, const VLIB_SZLIST *pLines, const VLIB_SZHASH *pKeys,
                  const char *szName, int secType)
{
    velm::ShareLists lists;
    return velm::ShareDBStoreSection(pDb, pLines, pKeys, szName, secType, lists);
}
