#include <errno.h>
#include <unistd.h>

#include "platform/clock.h"
#include "proc_child.hpp"
#include "vlib/filelock.h"
#include "vlib/log.h"
#include "vlib/proc.h"

int VLIBCProcForkNoWaitChild(void)
{
    vlib::ChildPaths paths;
    pid_t pid = fork();
    if (pid < 0)
        return -1;
    if (pid > 0) {
        vlib::WaitRetry(pid, nullptr, 0);
        return 1;
    }
    pid_t grandchild = fork();
    if (grandchild < 0) {
        VLOG_ERR("Failed to fork(). errno=[%d/%m]", errno);
        _exit(255);
    }
    if (grandchild > 0)
        _exit(0);
    vlib::ChildStreamsToNull(paths);
    /* It goes on alone, after its caller has let go of what it held: a hold of the caller's
     * counted here would be no lock at all (or keep the caller's lock for as long as it
     * runs). It takes its own. */
    VLIBCFileLockCloseAll();
    PLATPause(1);
    return 0;
}
