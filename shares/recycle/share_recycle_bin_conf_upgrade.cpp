#include <strings.h>

#include "recycle_int.hpp"
#include "shareset/shareset_int.hpp"
#include "vlib/filelock.h"
#include "vlib/kvfile.h"
#include "vlib/log.h"
#include "vlib/root.h"
#include "vlib/szlist.h"
#include "vlib/velminfo.h"

/* A share listed but renamed or deleted before its bin went on fails the change as a whole;
 * the shares are then listed again, as they stand, up to this many times in all. */
static const int kListings = 4;

/* The homes' bin and every share's bin go on; stops at the first failure. The shares' bins go
 * on as one change (smb.conf written once, however many shares there are): a cut-off leaves
 * all of them as they were or all on, and a run again changes only what is not on yet. */
static int SwitchAllOn()
{
    int ret = -1;
    for (int i = 0; i < kListings; i++) {
        PVLIB_SZLIST list = VLIBCSzListAlloc(1024);
        if (!list)
            return -1;
        ret = VELMShareEnum(&list, 775) < 0 ? -1 : 0;
        if (ret == 0 && i == 0)
            ret = VELMShareRecycleStatusSet("home", 1);
        if (ret == 0)
            ret = velm::shareset::ShareStatusSetAll(list, VELM_SHARE_STATUS_RECYCLE);
        VLIBCSzListFree(list);
        if (ret == 0 || VLIBCErrGet() != VELM_ERR_SHARE_NOT_FOUND)
            break;
    }
    return ret;
}

int VELMShareRecycleBinConfUpgrade(void)
{
    std::string conf = vlib::rooted(VLIB_VELMINFO_CONF);
    char value[16] = "";
    if (VLIBCFileGetKeyValue(conf.c_str(), VELM_OLD_RECYCLE_KEY, value, sizeof(value), 0) > 0 &&
        strcasecmp(value, "yes") == 0 && SwitchAllOn() != 0)
        return -1;
    // The settings file's other writers hold its lock across their rewrites too.
    if (VLIBCFileLock(VLIB_LOCK_VELMINFO | VLIB_FILE_LOCK_EX | VLIB_FILE_LOCK_NB, 5) != 0)
        return -1;
    VLIBCFileRemoveKey(conf.c_str(), VELM_OLD_RECYCLE_KEY);
    VLIBCFileUnlock(VLIB_LOCK_VELMINFO);
    return 0;
}
