#include <errno.h>
#include <signal.h>

#include "vlib/proc.h"

int VLIBCProcPidAlive(pid_t pid)
{
    /* 0 and negative numbers name process groups, not one process. */
    if (pid <= 0)
        return 0;
    if (kill(pid, 0) == 0 || errno == EPERM)
        return 1;
    return 0;
}
