#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "partition_int.hpp"
#include "velm/partition.h"
#include "vlib/error.h"
#include "vlib/log.h"
#include "vlib/walk.hpp"

namespace {

// The program's output goes to /tmp/partition.<disk>, a file of this system made afresh:
// whatever else stood at that name (a link, a FIFO, another user's file or folder) is set
// aside first, never written through.
int OpenOutput(const std::string &name)
{
    return vlib::TmpOpen("/tmp/partition." + name, O_WRONLY | O_CREAT | O_TRUNC, 0644);
}

int Create(char *szDisk, const PARTITION_SPEC *pSpec)
{
    std::string name = velm::PartitionDiskName(szDisk);
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") {
        VLOG_ERR("Bad parameters");
        return -1;
    }
    if (pSpec->number == 1 && VELMPartitionTableAdd(szDisk) != 0) {
        VLOG_ERR("Failed to partition disk %s", szDisk);
        return -1;
    }
    std::vector<std::string> args = {
        "-N" + std::to_string(pSpec->number), "-uS", "-q", "-f",
        "-j" + std::to_string(pSpec->ullGap),
        pSpec->ullSectors ? "-z" + std::to_string(pSpec->ullSectors) : std::string("-z-1"),
        velm::PartitionTypeArg(pSpec->type),
        "-F", velm::PartitionDiskArg(szDisk)};
    int fd = OpenOutput(name);
    if (fd < 0) {
        VLOG_ERR("Failed to open /tmp/partition.%s, errno=%m", name.c_str());
        return -1;
    }
    int status = velm::PartitionSfdisk(args, fd);
    close(fd);
    if (status != 0) {
        VLOG_ERR("Failed to [%s], err=%d", velm::PartitionSfdiskText(args).c_str(), status);
        return -1;
    }
    return 0;
}

}  // namespace

int VELMPartitionExec(int op, char *szDisk, const PARTITION_SPEC *pSpec)
{
    if (!szDisk || !pSpec) {
        VLOG_ERR("Bad parameters");
        return -1;
    }
    // Operation 2's command line never reached the program; it does nothing.
    if (op != PARTITION_EXEC_CREATE) {
        VLOG_ERR("Unsupported partition operation %d", op);
        return -1;
    }
    try {
        return Create(szDisk, pSpec);
    } catch (const std::bad_alloc &) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return -1;
    }
}
