#include <syslog.h>

#include <string>
#include <vector>

#include "partition_int.hpp"
#include "velm/partition.h"
#include "vlib/log.h"

int VELMPartitionClean(const char *szDisk, int which)
{
    if (!szDisk) {
        VLOG_ERR("Bad parameters");
        return -1;
    }
    const char *range = which == PARTITION_CLEAN_ALL    ? "-1"
                        : which == PARTITION_CLEAN_DATA ? "3:128"
                                                        : "1:2";
    std::vector<std::string> args = {"--fast-delete", range, velm::PartitionDiskArg(szDisk)};
    if (velm::PartitionSfdisk(args) != 0)
        VLOG(LOG_DEBUG, "Failed to do '%s'", velm::PartitionSfdiskText(args).c_str());
    VELMPartitionTableAdd(szDisk);
    return 0;
}
