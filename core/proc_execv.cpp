#include <errno.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include "proc_child.hpp"
#include "vlib/proc.h"

int VLIBCExecv(const char *szPath, char *const argv[], int wait)
{
    if (!szPath || !argv)
        return -1;
    vlib::ChildPaths paths;
    vlib::SigchldWaitable waitable;
    pid_t pid = fork();
    if (pid == 0) {
        vlib::ChildStreamsToNull(paths);
        execv(szPath, argv);
        abort();
    }
    if (pid < 0)
        return -1;
    if (!wait)
        return 0;
    int status = 0;
    if (vlib::WaitRetry(pid, &status, 0) < 0)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
