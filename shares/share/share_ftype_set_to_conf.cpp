/*
 * Turns an access type into the yes/no texts of the guest and write settings, the reverse of
 * ShareFTypeGetFromConf.
 */
#include <stdio.h>

#include "velm/share.h"
#include "vlib/error.h"

int ShareFTypeSetToConf(int fType, char *szGuestOk, char *szWriteable, size_t cbGuestOk,
                        size_t cbWriteable)
{
    // Four bytes are what "yes" and its NUL take.
    if (fType <= 0 || !szGuestOk || !szWriteable || cbGuestOk < 4 || cbWriteable < 4) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    const char *guest, *write;
    // With several bits set the order decides: no access beats read-write, which beats read-only.
    if (fType & VELM_SHARE_NOACC) {
        guest = "no";
        write = "no";
    } else if (fType & VELM_SHARE_RW) {
        guest = "yes";
        write = "yes";
    } else if (fType & VELM_SHARE_RO) {
        guest = "yes";
        write = "no";
    } else {
        VLIB_ERR(VELM_ERR_ACCESS_TYPE);
        return -1;
    }
    snprintf(szGuestOk, cbGuestOk, "%s", guest);
    snprintf(szWriteable, cbWriteable, "%s", write);
    return 0;
}
