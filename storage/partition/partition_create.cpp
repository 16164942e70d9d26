/*
 * Partitions a disk by running sfdisk with the sizes of the layout row that fits the version and
 * the model. VELMPartitionCreate checks the request and settles the version; Create then makes
 * either partition 3 alone or partitions 1 and 2, stopping at the first failed step. The system
 * partitions have to be there before the data one, which is placed behind partition 2.
 */
#include <string>
#include <vector>

#include "partition_int.hpp"
#include "velm/disk.h"
#include "velm/partition.h"
#include "vlib/error.h"
#include "vlib/ha.h"
#include "vlib/log.h"
#include "vlib/velminfo.h"

namespace {

struct Types {
    unsigned system, swap, data;
};

// The data partition 3 after partition 2 and the row's gap, over the rest of the disk (or
// the size the high-availability library gives it).
std::vector<std::string> DataArgs(const char *szDisk, const PARTITION_LAYOUT &row, unsigned type)
{
    const std::string disk = velm::PartitionDiskArg(szDisk);
    // A size of 0, from the library or because it is not running, falls back to "-z-1", the rest
    // of the disk.
    uint64_t ha = VELMHAIsRunning() == 1 ? VELMHADlGetPartitionSize(szDisk, 3) : 0;
    if (ha)
        return {"-N3", "-uS", "-q", "-f", "-j" + std::to_string(row.dataGap),
                "-z" + std::to_string(ha), velm::PartitionTypeArg(type), "-F", disk};
    std::vector<std::string> args = {"-N3"};
    if (VELMDiskKindGet(szDisk) == 2)
        args.push_back("-A");
    args.insert(args.end(), {"-uS", "-q", "-f", "-j" + std::to_string(row.dataGap), "-z-1",
                             velm::PartitionTypeArg(type), "-F", disk});
    return args;
}

std::vector<std::string> PartArgs(int n, uint64_t gap, uint64_t size, unsigned type,
                                  const char *szDisk)
{
    return {"-N" + std::to_string(n),      "-uS", "-q", "-f", "-j" + std::to_string(gap),
            "-z" + std::to_string(size),   velm::PartitionTypeArg(type), "-F",
            velm::PartitionDiskArg(szDisk)};
}

int Create(const char *szDisk, int what, int version)
{
    int idx = VELMPartitionLayoutIndexGet(version, velm::PartitionModelKind());
    if (idx < 0) {
        VLOG_ERR("Failed to get partition layout: version=%d", version);
        return -1;
    }
    const PARTITION_LAYOUT &row = gPartitionLayouts[idx];
    // RAID models mark all three partitions 0xFD, swap included, because each is an array member;
    // others use 0x83 for Linux and 0x82 for swap.
    Types t = VLIBCConfSupportRaid() ? Types{0xFD, 0xFD, 0xFD} : Types{0x83, 0x82, 0x83};
    std::vector<std::string> args;
    int status;
    // The data bit wins: with both bits set only partition 3 is made, so making everything takes
    // two calls.
    if (what & PARTITION_CREATE_DATA) {
        args = DataArgs(szDisk, row, t.data);
        status = velm::PartitionSfdisk(args);
    } else {
        if (VELMPartitionTableAdd(szDisk) != 0) {
            VLOG_ERR("Failed to partition disk %s, err=%d", szDisk, 255);
            return -1;
        }
        // Layout 7 on a model without built-in storage gives "-j256 -z4980480" here and "-j0
        // -z4194304" for partition 2, which thus begins right where partition 1 ends.
        args = PartArgs(1, (uint64_t)row.part[0].start, row.systemSize, t.system, szDisk);
        status = velm::PartitionSfdisk(args);
        if (status != 0) {
            VLOG_ERR("Failed to partition disk %s, err=%d", szDisk, status);
            return -1;
        }
        args = PartArgs(2, 0, row.swapSize, t.swap, szDisk);
        status = velm::PartitionSfdisk(args);
    }
    if (status != 0) {
        VLOG_ERR("Failed to [%s], err=%d", velm::PartitionSfdiskText(args).c_str(), status);
        return -1;
    }
    return 0;
}

}  // namespace

int VELMPartitionCreate(const char *szDisk, int what, int *pVersion)
{
    if (!szDisk || !(what & (PARTITION_CREATE_SYSTEM | PARTITION_CREATE_DATA))) {
        VLOG_ERR("Bad parameters");
        return -1;
    }
    int version = 0;
    // The caller's version is only read, and 0 there selects layout 7 in the index lookup; null
    // means finding it from the disks in use.
    if (pVersion) {
        version = *pVersion;
    } else if (VELMPartitionVersionGet(&version) != 0) {
        VLOG_ERR("Failed to get partition version");
        return -1;
    }
    try {
        return Create(szDisk, what, version);
    } catch (const std::bad_alloc &) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return -1;
    }
}
