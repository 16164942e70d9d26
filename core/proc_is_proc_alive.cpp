#include "vlib/error.h"
#include "vlib/proc.h"

int VLIBCProcIsAlive(const char *szName)
{
    if (!szName) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return 0;
    }
    int pids[256];
    return VLIBCPs(szName, pids, 256) >= 1 ? 1 : 0;
}
