/*
 * Looks up the default USB copy share and copies its stored name out: 1 when found, 0 when there
 * is no such share, -1 on other failures.
 */
#include <string.h>
#include <syslog.h>

#include "velm/usbcopy.h"
#include "vlib/error.h"
#include "vlib/log.h"

int CheckUsbDefaultFolderExist(int type, char *szBuf, int cbBuf)
{
    if (!szBuf || type == 0) {
        VLOG_ERR("Bad parameter");
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    PVELMSHARE pShare = nullptr;
    if (VELMShareGet(USBCOPY_DEFAULT_SHARE, &pShare) != 0) {
        VELMShareFree(pShare);
        return VLIBCErrGet() == VELM_ERR_SHARE_NOT_FOUND ? 0 : -1;
    }
    // The name is copied only whole, with its terminator.
    size_t len = strlen(pShare->szName);
    int ret = 1;
    // The sign is tested first because a negative cbBuf cast to size_t would look huge. A name of
    // 8 characters needs cbBuf of at least 9.
    if (cbBuf <= 0 || (size_t)cbBuf <= len) {
        VLOG_ERR("Bad parameter");
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        ret = -1;
    } else {
        memcpy(szBuf, pShare->szName, len + 1);
    }
    VELMShareFree(pShare);
    return ret;
}
