#include <errno.h>
#include <unistd.h>

#include "platform/clock.h"
#include "proc_child.hpp"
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
    PLATPause(1);
    return 0;
}
