/*
 * Stops the two daemons for action 1 and starts them for action 2, in the same order both ways,
 * then stops or restarts sshd unless supportssh is yes. The first script that cannot be run ends
 * the sequence with -1, leaving the earlier ones as they were switched.
 */
#include <string.h>

#include <new>
#include <string>

#include "velm/backup.h"
#include "vlib/error.h"
#include "vlib/kvfile.h"
#include "vlib/proc_run.hpp"
#include "vlib/root.h"
#include "vlib/velminfo.h"

static int Service(int action)
{
    const char *szWord = action == 1 ? "stop" : "start";
    // A daemon script that starts and exits non-zero is the daemon's business.
    for (const char *szScript :
         {"/usr/velm/etc/rc.d/S84rsyncd.sh", "/usr/velm/etc/rc.d/S85velmnetbkpd.sh"}) {
        if (vlib::RunRooted(szScript, szWord) < 0)
            return -1;
    }
    char szSsh[16] = "";
    // A value that cannot be read is an error, not a no; both daemons have been switched by then.
    if (VLIBCFileGetKeyValue(vlib::rooted(VLIB_VELMINFO_DEFAULTS).c_str(), "supportssh", szSsh,
                             sizeof(szSsh), 0) <= 0) {
        VLIB_ERR(VLIB_ERR_READ);
        return -1;
    }
    if (strcmp(szSsh, "yes") == 0)
        return 0;
    return vlib::RunRooted("/usr/velm/etc/rc.d/S95sshd.sh", action == 1 ? "stop" : "restart") < 0
               ? -1
               : 0;
}

int VELMNetBkpService(int action)
{
    if (action != 1 && action != 2) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    try {
        return Service(action);
    } catch (const std::bad_alloc &) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return -1;
    }
}
