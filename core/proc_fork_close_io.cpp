/*
 * Forks a child whose standard streams go to the null device, while the parent keeps its own.
 */
#include <unistd.h>

#include "proc_child.hpp"
#include "vlib/log.h"
#include "vlib/proc.h"

pid_t VLIBCProcFork(void)
{
    vlib::ChildPaths paths;
    pid_t pid = fork();
    if (pid < 0) {
        VLOG_ERR("fork error, errno=%m");
        return -1;
    }
    if (pid == 0)
        vlib::ChildStreamsToNull(paths);
    return pid;
}
