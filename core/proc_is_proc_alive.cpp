// Whether a system's process of a name runs: 1, 0, or -1 when the process listing cannot be
// read whole, which a caller must not take for "not running".
#include "vlib/error.h"
#include "vlib/proc.h"

int VLIBCProcIsAlive(const char *szName)
{
    if (!szName || !*szName) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return 0;
    }
    int pids[256];
    const int found = VLIBCPs(szName, pids, 256);
    return found < 0 ? -1 : found >= 1 ? 1 : 0;
}
