// Ends the running copy of a disk: the process its status file names gets SIGKILL.
#include <signal.h>

#include <string>

#include "disk_int.hpp"
#include "velm/disk.h"
#include "vlib/log.h"

int VELMDiskDdCancel(const char *szDisk)
{
    if (!szDisk) {
        VLOG_ERR("Bad parameters");
        return -1;
    }
    std::string path;
    pid_t pid = 0;
    if (velm::DiskDdStatusFileFind(szDisk, path, &pid) != 0)
        return 0;
    if (kill(pid, SIGKILL) != 0) {
        VLOG_ERR("failed to kill %d, errno=%m", (int)pid);
        return -1;
    }
    return 0;
}
