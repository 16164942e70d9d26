/*
 * Reads "runsamba" under a shared lock as 1 on, 0 off or -1 unknown; the public query folds
 * unknown into 0.
 */
#include <errno.h>
#include <strings.h>
#include <sys/stat.h>

#include "vlib/filelock.h"
#include "vlib/kvfile.h"
#include "vlib/root.h"
#include "vlib/velminfo.h"
#include "wins_int.hpp"

int velm::SambaRunSetting()
{
    if (VLIBCFileLock(VLIB_LOCK_VELMINFO | VLIB_FILE_LOCK_SH | VLIB_FILE_LOCK_NB, 10) != 0)
        return -1;
    const std::string path = vlib::rooted(VLIB_VELMINFO_CONF);
    char szValue[512];
    int ret = VLIBCFileGetKeyValue(path.c_str(), "runsamba", szValue, sizeof(szValue), 0);
    VLIBCFileUnlock(VLIB_LOCK_VELMINFO);
    struct stat st;
    // A missing file means off (0); any other failed read stays -1, so callers can tell it from
    // off.
    if (ret < 0)
        return stat(path.c_str(), &st) != 0 && errno == ENOENT ? 0 : -1;
    return ret > 0 && strcasecmp(szValue, "yes") == 0 ? 1 : 0;
}

int VELMWinSambaIsEnabled(void)
{
    return velm::NoThrowOr(0, [] { return velm::SambaRunSetting() == 1 ? 1 : 0; });
}
