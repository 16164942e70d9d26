// Membership of the file service: security mode and member name of [global], read as the
// file server reads them (any spelling of a key, continued lines, the mode in any case).
#include <string.h>
#include <strings.h>

#include <vector>

#include "vlib/log.h"
#include "vlib/root.h"
#include "vlib/smbconf.hpp"
#include "wins_int.hpp"

static int Query(char *szBuf, size_t cbBuf, int *pIsMember, int *pSambaOn)
{
    std::vector<vlib::SmbSetting> global;
    const vlib::SmbSetting *security = nullptr, *name = nullptr;
    const char *szNameKey = "workgroup";
    if (vlib::SmbSectionRead(vlib::rooted(VELM_WIN_SMB_CONF).c_str(), "global", global) < 0) {
        VLOG_ERR("VLIBCFileGetSection failed [%X]!!", VLIBCErrGet());
    } else if (!(security = vlib::SmbSettingFind(global, "security"))) {
        VLIB_ERR(VLIB_ERR_NOT_FOUND);
        VLOG_ERR("key [security] not found or error!!");
    } else {
        const bool ads = strcasecmp(security->value.c_str(), "ads") == 0;
        if (ads)
            szNameKey = "realm";
        name = vlib::SmbSettingFind(global, szNameKey);
        if (!name) {
            VLIB_ERR(VLIB_ERR_NOT_FOUND);
            VLOG_ERR("key [%s] not found or error!!", szNameKey);
        }
    }
    if (!name)
        return -1;
    memset(szBuf, 0, cbBuf);
    if (name->value.size() >= cbBuf) {
        /* A member name is never cut: a cut realm names another domain. */
        VLIB_ERR(VLIB_ERR_BUFFER_SMALL);
        return -1;
    }
    memcpy(szBuf, name->value.data(), name->value.size());
    *pIsMember = strcasecmp(security->value.c_str(), "domain") == 0 ||
                 strcasecmp(security->value.c_str(), "ads") == 0;
    if (pSambaOn)
        *pSambaOn = VELMWinSambaIsEnabled() != 0;
    return 0;
}

int WINIQuery1(char *szBuf, size_t cbBuf, int *pIsMember, int *pSambaOn)
{
    VLIB_CHECK_ARG(nullptr != szBuf && 0 < cbBuf, -1);
    VLIB_CHECK_ARG(nullptr != pIsMember, -1);
    return velm::NoThrow([&] { return Query(szBuf, cbBuf, pIsMember, pSambaOn); });
}
