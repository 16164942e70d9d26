/*
 * Creates a numbered partition from 5 up at a start sector computed from the partition before it.
 * Number 5 opens the data area: the old data partitions are deleted and, on an MS-DOS table, an
 * extended partition 3 is made to hold the logical ones. Higher numbers build on the partition one
 * below, so they must be created in ascending order.
 */
#include <fcntl.h>
#include <stdio.h>
#include <syslog.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "partition_int.hpp"
#include "storage_int.hpp"
#include "velm/disk.h"
#include "velm/partition.h"
#include "vlib/error.h"
#include "vlib/ha.h"
#include "vlib/log.h"

namespace {

constexpr uint64_t kCylinder = 16065;             // 255 heads of 63 sectors
// 16096 sectors, a multiple of 32.
constexpr uint64_t kLogicalGap = kCylinder + 31;  // before each logical partition

// The extended partition 3 over the rest of the disk, in whole cylinders and then in
// multiples of 32 sectors. A disk no larger than the reserved sectors has no room for it.
bool CreateExtended(const char *szDisk, int version, const PARTITION_LAYOUT &row)
{
    uint64_t sectors = 0;
    int rc = VELMDiskSizeGet(szDisk, &sectors);
    uint64_t reserved = VELMPartitionReservedSectorsGet(version);
    if (rc != 1) {
        VLOG_ERR("failed to get disk size: %s, ret = %d", szDisk, rc);
        return false;
    }
    // The comparison keeps the unsigned subtraction from wrapping. With 20000000 sectors and
    // 9437184 reserved, 10562816 remain; whole cylinders make that 10554705 and the step to a
    // multiple of 32 makes it 10554688.
    uint64_t size = sectors > reserved ? (sectors - reserved) / kCylinder * kCylinder / 32 * 32 : 0;
    VLOG(LOG_DEBUG, "disk %s, size: %llu, reserved: %llu, after cylin: %llu", szDisk,
         (unsigned long long)sectors, (unsigned long long)reserved, (unsigned long long)size);
    if (size == 0) {
        VLOG_ERR("Failed to get ext partition size [%s], size=%llu", szDisk,
                 (unsigned long long)size);
        return false;
    }
    std::vector<std::string> args = {"-N3", "-E", "-uS", "-q", "-f",
                                     "-j" + std::to_string(row.dataGap),
                                     "-z" + std::to_string(size), "-tf", "-F",
                                     velm::PartitionDiskArg(szDisk)};
    int status = velm::PartitionSfdisk(args);
    if (status != 0) {
        VLOG_ERR("Failed to [%s], err=%d", velm::PartitionSfdiskText(args).c_str(), status);
        return false;
    }
    return true;
}

std::string SizeText(const char *szDisk, uint64_t ullSectors)
{
    // While high availability runs, a nonzero size from its library overrides the caller's.
    // Otherwise ullSectors applies, and 0 there asks for the rest of the disk.
    uint64_t ha = VELMHAIsRunning() == 1 ? VELMHADlGetPartitionSize(szDisk, 2) : 0;
    if (ha)
        return std::to_string(ha);
    return ullSectors ? std::to_string(ullSectors) : "-1";
}

int RunLogged(const std::vector<std::string> &args)
{
    // A log that cannot be opened does not stop the partitioning; there is just nothing to close
    // afterwards.
    int fd = velm::OpenProgramLog("/var/log/partition", true);
    int status = velm::PartitionSfdisk(args, fd);
    if (fd >= 0)
        close(fd);
    return status;
}

int LogicalCreate(const char *szDisk, int version, int number, uint64_t ullSectors, unsigned type)
{
    VLOG_ERR("partition layout: %d", version);
    int idx = VELMPartitionLayoutIndexGet(version, velm::PartitionModelKind());
    if (idx < 0) {
        VLOG_ERR("Failed to get partition layout: version=%d", version);
        return -1;
    }
    const PARTITION_LAYOUT &row = gPartitionLayouts[idx];
    int table = 0;
    if (VELMPartitionTableTypeGet(szDisk, &table) != 0) {
        VLOG_ERR("Failed to get partition layout of '%s'", szDisk);
        return -1;
    }
    int base = number - 1;
    if (number == 5) {
        // Deletes partitions 3 to 128, so existing logical partitions above 5 go as well and have
        // to be made again.
        if (VELMPartitionClean(szDisk, PARTITION_CLEAN_DATA) != 0) {
            VLOG_ERR("Failed to clean data partition of %s", szDisk);
            return -1;
        }
        if (table == PARTITION_TABLE_MSDOS && !CreateExtended(szDisk, version, row))
            return -1;
        if (table != PARTITION_TABLE_MSDOS && table != PARTITION_TABLE_GPT) {
            VLOG_ERR("bad partition type: %d", table);
            return -1;
        }
        // The base is the extended partition just made on MS-DOS, and the swap partition on GPT,
        // which needs no container.
        base = table == PARTITION_TABLE_MSDOS ? 3 : 2;
    }
    uint64_t baseStart = 0;
    // Fails when the base partition does not exist, for example when 6 is asked for before 5.
    int64_t baseSectors = RCPartitionConfigs(base, szDisk, &baseStart, nullptr);
    if (baseSectors < 0) {
        VLOG_ERR("Failed to RCPartitionConfigs: %d", base);
        return -1;
    }
    // Normally the partition starts one gap past the end of its base. On MS-DOS number 5 lies
    // inside the extended partition, so it counts from that partition's start: an extended start
    // of 9437184 gives 9453280. On GPT number 5 also leaves the row's data gap after swap.
    uint64_t start = baseStart + (uint64_t)baseSectors + kLogicalGap;
    if (number == 5 && table == PARTITION_TABLE_MSDOS)
        start = baseStart + kLogicalGap;
    else if (number == 5)
        start += row.dataGap;
    std::vector<std::string> args = {"-N" + std::to_string(number), "-uS", "-q", "-f",
                                     "-o" + std::to_string(start), "-z" + SizeText(szDisk, ullSectors),
                                     velm::PartitionTypeArg(type), "-F", velm::PartitionDiskArg(szDisk)};
    VLOG(LOG_DEBUG, "%s", velm::PartitionSfdiskText(args).c_str());
    int status = RunLogged(args);
    // A failed run is repeated once with the same arguments, and only the second status then
    // counts.
    if (status != 0)
        status = RunLogged(args);
    if (status != 0) {
        VLOG_ERR("Failed to [%s], err=%d", velm::PartitionSfdiskText(args).c_str(), status);
        return -1;
    }
    return 0;
}

}  // namespace

int VELMPartitionLogicalCreate(const char *szDisk, int *pVersion, int number, uint64_t ullSectors,
                               unsigned type)
{
    if (!szDisk || !pVersion || number < 5) {
        VLOG_ERR("Bad parameters");
        return -1;
    }
    try {
        return LogicalCreate(szDisk, *pVersion, number, ullSectors, type);
    } catch (const std::bad_alloc &) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return -1;
    }
}
