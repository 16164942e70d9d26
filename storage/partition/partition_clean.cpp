#include <string>
#include <vector>

#include "partition_int.hpp"
#include "velm/partition.h"
#include "vlib/error.h"
#include "vlib/log.h"

namespace {

// The sfdisk range of a selector, or null for one that names no range: a stray value must not
// fall through to deleting the system and swap members.
const char *CleanRange(int which)
{
    switch (which) {
    case PARTITION_CLEAN_SYSTEM:
        return "1:2";
    case PARTITION_CLEAN_DATA:
        return "3:128";
    case PARTITION_CLEAN_ALL:
        return "-1";
    default:
        return nullptr;
    }
}

}  // namespace

int VELMPartitionClean(const char *szDisk, int which)
{
    const char *range = CleanRange(which);
    if (!szDisk || !range) {
        VLOG_ERR("Bad parameters");
        if (szDisk)
            VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    // A disk sfdisk did not clean is not one the callers may partition anew.
    std::vector<std::string> args = {"--fast-delete", range, velm::PartitionDiskArg(szDisk)};
    if (velm::PartitionSfdisk(args) != 0) {
        VLOG_ERR("Failed to do '%s'", velm::PartitionSfdiskText(args).c_str());
        VLIB_ERR(VLIB_ERR_CHILD);
        return -1;
    }
    if (VELMPartitionTableAdd(szDisk) != 0) {
        VLIB_ERR(VLIB_ERR_CHILD);
        return -1;
    }
    return 0;
}
