/*
 * Gates and launches the external share-to-share tools: the delete and update hooks ask for model
 * support and tool presence first, then run a tool through S2sRun.
 */
#include <sys/stat.h>
#include <syslog.h>

#include <string>

#include "backup_int.hpp"
#include "vlib/log.h"
#include "vlib/proc_run.hpp"
#include "vlib/root.h"
#include "vlib/velminfo.h"

namespace velm {

bool S2sSupported()
{
    return VLIBCConfSupportCheck("support_s2s") == 1;
}

bool S2sToolExists(const char *szTool)
{
    struct stat st;
    return stat(vlib::rooted(szTool).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

const char *S2sEncFlag(const VELMSHARE *pShare)
{
    return (pShare->status & VELM_SHARE_STATUS_ENCRYPTED) ? "1" : "0";
}

int S2sRun(const char *szTool, const char *szArg1, const char *szArg2, const char *szArg3,
           const char *szArg4)
{
    int ret = vlib::RunRooted(szTool, szArg1, szArg2, szArg3, szArg4);
    // A negative result passes without a log here; the callers log it with the share's name.
    if (ret > 0)
        VLOG(LOG_WARNING, "%s exited with status %d", szTool, ret);
    return ret;
}

}  // namespace velm
