#include "share_int.hpp"
#include "vlib/log.h"

int velm::ShareDBStoreSection(PVELMSHAREDB pDb, const VLIB_SZLIST *pLines,
                              const VLIB_SZHASH *pKeys, const char *szName, int secType,
                              ShareLists &lists)
{
    if (!pDb || !pLines || !pKeys || !szName) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    if (secType == VELM_SECTION_SHARE) {
        if (pKeys->nItems == 0)
            return 0;
        PVELMSHARE pShare = ShareFromConf(szName, pKeys, lists);
        if (!pShare) {
            VLOG_ERR("ShareAllocFromConf [%s] failed. velmerr=0x%04X", szName, VLIBCErrGet());
            return -1;
        }
        int ret = VELMShareDBSet(pDb, nullptr, pShare);
        if (ret != 0)
            VLOG_ERR("VELMShareDBSet failed. velmerr=0x%04X", VLIBCErrGet());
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
