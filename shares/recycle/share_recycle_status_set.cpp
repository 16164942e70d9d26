/*
 * Switches a recycle bin: "home", in upper or lower case, goes to a key of the settings file,
 * another name to that share's status bit.
 */
#include <strings.h>

#include "recycle_int.hpp"
#include "shareset/shareset_int.hpp"
#include "vlib/log.h"
#include "vlib/velminfo.h"

/* The users' home folders have one switch in the settings file. */
static int ShareHomeRecycleBinSet(int blOn)
{
    return VLIBCINFOSetKeyValue(VELM_HOME_RECYCLE_KEY, blOn == 1 ? "yes" : "no") == 0 ? 0 : -1;
}

int VELMShareRecycleStatusSet(const char *szShare, int blOn)
{
    VLIB_CHECK_ARG(((void *)0) != szShare, -1);
    if (strcasecmp(szShare, "home") == 0)
        return ShareHomeRecycleBinSet(blOn);
    return velm::shareset::ShareStatusBitsSet(szShare, VELM_SHARE_STATUS_RECYCLE, blOn != 0) == 0 ? 0 : -1;
}
