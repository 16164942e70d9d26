/*
 * Switches the admin-only bit of a share's recycle bin, reading the share first so that a setting
 * already in place is not written again.
 */
#include <strings.h>

#include "recycle_int.hpp"
#include "shareset/shareset_int.hpp"
#include "vlib/log.h"

int VELMShareRecycleAdminOnlySet(const char *szShare, int blOn)
{
    VLIB_CHECK_ARG(((void *)0) != szShare, -1);
    // For "home" the call succeeds and changes nothing.
    if (strcasecmp(szShare, "home") == 0)
        return 0;
    velm::recycle::ShareHolder share;
    if (VELMShareGet(szShare, &share.p) != 0)
        return -1;
    bool isOn = (share.p->status & VELM_SHARE_STATUS_RECYCLE_ADMIN) != 0;
    if (isOn == (blOn != 0))
        return 0;
    return velm::shareset::ShareStatusBitsSet(szShare, VELM_SHARE_STATUS_RECYCLE_ADMIN, blOn != 0) == 0 ? 0 : -1;
}
