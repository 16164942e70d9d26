#include "vlib/filelock.h"
#include "vlib/kvfile.h"
#include "vlib/root.h"
#include "vlib/velminfo.h"
#include "wins_int.hpp"

int VELMWinSambaIsEnabled(void)
{
    return velm::NoThrowOr(0, [] {
        if (VLIBCFileLock(VLIB_LOCK_VELMINFO | VLIB_FILE_LOCK_SH | VLIB_FILE_LOCK_NB, 10) != 0)
            return 0;
        int on = VLIBCFileCheckKeyValue(vlib::rooted(VLIB_VELMINFO_CONF).c_str(), "runsamba",
                                        "yes", 0) == 1;
        VLIBCFileUnlock(VLIB_LOCK_VELMINFO);
        return on ? 1 : 0;
    });
}
