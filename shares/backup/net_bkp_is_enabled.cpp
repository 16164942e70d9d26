/*
 * Reads the runnetbkp key under a shared lock and gives 1 for yes in any letter case; a missing
 * key, a lock not obtained or lack of memory gives 0.
 */
#include <strings.h>

#include <new>
#include <string>

#include "velm/backup.h"
#include "vlib/filelock.h"
#include "vlib/kvfile.h"
#include "vlib/root.h"
#include "vlib/velminfo.h"

static int IsEnabled()
{
    if (VLIBCFileLock(VLIB_LOCK_VELMINFO | VLIB_FILE_LOCK_SH | VLIB_FILE_LOCK_NB, 3) != 0)
        return 0;
    char szValue[20] = "";
    int got = VLIBCFileGetKeyValue(vlib::rooted(VLIB_VELMINFO_CONF).c_str(), "runnetbkp", szValue,
                                   sizeof(szValue), 0);
    VLIBCFileUnlock(VLIB_LOCK_VELMINFO);
    return got > 0 && strcasecmp(szValue, "yes") == 0 ? 1 : 0;
}

int VELMNetBkpIsEnabled(void)
{
    try {
        return IsEnabled();
    } catch (const std::bad_alloc &) {
        // The throw skipped the unlock in IsEnabled, so the lock is released here.
        VLIBCFileUnlock(VLIB_LOCK_VELMINFO);
        return 0;
    }
}
