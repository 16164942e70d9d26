#include <sys/wait.h>

#include "proc_child.hpp"
#include "vlib/proc.h"
#include "vlib/proc_spawn.hpp"

int VLIBCExecv(const char *szPath, char *const argv[], int wait)
{
    if (!szPath || !argv)
        return -1;
    vlib::SigchldWaitable waitable;
    pid_t pid = 0;
    int err = vlib::Spawn(&pid, szPath, argv, vlib::SpawnSetup());
    if (err != 0) {
        /* A forked child that cannot exec the program aborts: death by a signal. */
        return vlib::SpawnNoChild(err) || wait ? -1 : 0;
    }
    if (!wait)
        return 0;
    int status = 0;
    if (vlib::WaitRetry(pid, &status, 0) < 0)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
