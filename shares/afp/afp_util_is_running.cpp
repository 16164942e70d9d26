/*
 * Answers 1 when the runafp setting does not turn the service off and the process in afpd.pid
 * exists, otherwise 0. Running out of memory also gives 0.
 */
#include <signal.h>
#include <strings.h>

#include <new>
#include <string>

#include "velm/afp.h"
#include "vlib/kvfile.h"
#include "vlib/proc.h"
#include "vlib/root.h"
#include "vlib/velminfo.h"

static int IsRunning()
{
    char szValue[16] = "";
    int got = VLIBCFileGetKeyValue(vlib::rooted(VLIB_VELMINFO_CONF).c_str(), "runafp", szValue,
                                   sizeof(szValue), 0);
    // Absent or "no" is off; a value that cannot be read is not "no".
    if (got == 0 || (got > 0 && strcasecmp(szValue, "no") == 0))
        return 0;
    int pid = VLIBCProcReadPidFile(vlib::rooted("/var/run/afpd.pid").c_str());
    // Signal 0 delivers nothing and only tests whether the process can be signalled. The pid must
    // be positive because kill takes 0 and negative values as process groups.
    return pid > 0 && kill(pid, 0) == 0 ? 1 : 0;
}

int VELMAFPUtilIsRunning(void)
{
    try {
        return IsRunning();
    } catch (const std::bad_alloc &) {
        return 0;
    }
}
