// Membership of the file service: security mode and member name of [global].
#include <string.h>

#include "vlib/log.h"
#include "vlib/root.h"
#include "vlib/sectfile.h"
#include "wins_int.hpp"

static int Query(char *szBuf, size_t cbBuf, int *pIsMember, int *pSambaOn)
{
    PVLIB_SZHASH pHash = VLIBCSzHashAlloc(512);
    if (!pHash) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return -1;
    }
    int ret = -1;
    const char *szSecurity = nullptr, *szName = nullptr, *szNameKey = "workgroup";
    if (VLIBCFileGetSection(vlib::rooted(VELM_WIN_SMB_CONF).c_str(), "global", &pHash) < 0) {
        VLOG_ERR("VLIBCFileGetSection failed [%X]!!", VLIBCErrGet());
    } else if (!(szSecurity = VLIBCSzHashGetValue(pHash, "security"))) {
        VLOG_ERR("key [security] not found or error!!");
    } else {
        if (strcmp(szSecurity, "ads") == 0)
            szNameKey = "realm";
        szName = VLIBCSzHashGetValue(pHash, szNameKey);
        if (!szName)
            VLOG_ERR("key [%s] not found or error!!", szNameKey);
    }
    if (szName) {
        memset(szBuf, 0, cbBuf);
        if (strlen(szName) >= cbBuf) {
            /* A member name is never cut: a cut realm names another domain. */
            VLIB_ERR(VLIB_ERR_BUFFER_SMALL);
        } else {
            memcpy(szBuf, szName, strlen(szName));
            *pIsMember = strcmp(szSecurity, "domain") == 0 || strcmp(szSecurity, "ads") == 0;
            if (pSambaOn)
                *pSambaOn = VELMWinSambaIsEnabled() != 0;
            ret = 0;
        }
    }
    VLIBCSzHashFree(pHash);
    return ret;
}

int WINIQuery1(char *szBuf, size_t cbBuf, int *pIsMember, int *pSambaOn)
{
    VLIB_CHECK_ARG(nullptr != szBuf && 0 < cbBuf, -1);
    VLIB_CHECK_ARG(nullptr != pIsMember, -1);
    return velm::NoThrow([&] { return Query(szBuf, cbBuf, pIsMember, pSambaOn); });
}
