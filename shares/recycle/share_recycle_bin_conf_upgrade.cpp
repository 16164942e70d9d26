#include <strings.h>

#include "recycle_int.hpp"
#include "vlib/kvfile.h"
#include "vlib/log.h"
#include "vlib/root.h"
#include "vlib/szlist.h"
#include "vlib/velminfo.h"

/* Whether a share's bin is on already: each save is a whole share set, so an upgrade cut off
 * and run again saves only the shares it had not reached. */
static bool BinOn(const char *szName)
{
    PVELMSHARE pShare = nullptr;
    bool on = VELMShareGet(szName, &pShare) == 0 && (pShare->status & VELM_SHARE_STATUS_RECYCLE);
    VELMShareFree(pShare);
    return on;
}

/* Every share's bin and the homes' bin go on; stops at the first failure. */
static int SwitchAllOn()
{
    PVLIB_SZLIST list = VLIBCSzListAlloc(1024);
    if (!list)
        return -1;
    int ret = VELMShareEnum(&list, 775) < 0 ? -1 : 0;
    if (ret == 0)
        ret = VELMShareRecycleStatusSet("home", 1);
    for (int i = 0; ret == 0 && i < list->nItem; i++)
        if (!BinOn(VLIBCSzListGet(list, i)))
            ret = VELMShareRecycleStatusSet(VLIBCSzListGet(list, i), 1);
    VLIBCSzListFree(list);
    return ret;
}

int VELMShareRecycleBinConfUpgrade(void)
{
    std::string conf = vlib::rooted(VLIB_VELMINFO_CONF);
    char value[16] = "";
    if (VLIBCFileGetKeyValue(conf.c_str(), VELM_OLD_RECYCLE_KEY, value, sizeof(value), 0) > 0 &&
        strcasecmp(value, "yes") == 0 && SwitchAllOn() != 0)
        return -1;
    VLIBCFileRemoveKey(conf.c_str(), VELM_OLD_RECYCLE_KEY);
    return 0;
}
