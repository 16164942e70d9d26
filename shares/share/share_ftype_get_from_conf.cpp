/*
 * Maps the guest and write settings of a share to an access type. The texts must be exactly "yes"
 * or "no" in lower case; writable without guests matches no type and fails.
 */
#include <string.h>

#include "velm/share.h"
#include "vlib/error.h"

int ShareFTypeGetFromConf(const char *szGuestOk, const char *szWriteable)
{
    if (!szGuestOk || !szWriteable) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    bool guest = strcmp(szGuestOk, "yes") == 0, noGuest = strcmp(szGuestOk, "no") == 0;
    bool write = strcmp(szWriteable, "yes") == 0, noWrite = strcmp(szWriteable, "no") == 0;
    if (guest && write)
        return VELM_SHARE_RW;
    if (guest && noWrite)
        return VELM_SHARE_RO;
    if (noGuest && noWrite)
        return VELM_SHARE_NOACC;
    VLIB_ERR(VLIB_ERR_UNICODE);
    return -1;
}
