#include <signal.h>

#include "vlib/error.h"
#include "vlib/proc.h"

int VLIBCProcSignalByPidFile(const char *szPath, int sig)
{
    if (!szPath || sig < 0) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    /* Process 1 is init, never a daemon of a pid file: one holding "1" is refused. */
    int pid = VLIBCProcReadPidFile(szPath);
    if (pid < 2) {
        VLIB_ERR(VLIB_ERR_OPEN);
        return -1;
    }
    if (kill(pid, sig) != 0) {
        VLIB_ERR(VLIB_ERR_PARSE);
        return -1;
    }
    return 0;
}
