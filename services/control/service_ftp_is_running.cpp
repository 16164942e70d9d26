/*
 * Gives 1 when the setting is "yes" and an ftpd process is found, 0 when either is lacking, and -1
 * when the lock, the process listing or the release fails.
 */
#include <strings.h>

#include "control_int.hpp"
#include "services_int.hpp"
#include "velm/servicectl.h"
#include "vlib/filelock.h"
#include "vlib/kvfile.h"
#include "vlib/proc.h"
#include "vlib/root.h"
#include "vlib/velminfo.h"

int VELMServiceFTPIsRunning(void)
{
    return velm::Guarded(-1, [] {
        velm::VelminfoLock lock(VLIB_LOCK_VELMINFO | VLIB_FILE_LOCK_SH | VLIB_FILE_LOCK_NB, 5);
        if (!lock.Held())
            return -1;
        char szValue[64] = "";
        int ret = 0;
        if (VLIBCFileGetKeyValue(vlib::rooted(VLIB_VELMINFO_CONF).c_str(), "runftpd", szValue,
                                 sizeof(szValue), 0) > 0 &&
            strcasecmp(szValue, "yes") == 0) {
            int pids[256];
            // Reached only with the setting at "yes", so an ftpd running while it is off is
            // reported as 0.
            int found = VLIBCPs("ftpd", pids, 256);
            ret = found < 0 ? -1 : found > 0 ? 1 : 0;
        }
        // Released by hand, since the destructor could not report a failure, which here overrides
        // even a process found.
        if (!lock.Release())
            return -1;
        return ret;
    });
}
