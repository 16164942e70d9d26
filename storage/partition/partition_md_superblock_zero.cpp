/*
 * Erases the md superblock of one partition through mdadm, so that it no longer reads as an array
 * member. A failed path lookup and a failed run both give -1.
 */
#include <string>

#include "storage_int.hpp"
#include "velm/disk.h"
#include "velm/partition.h"
#include "vlib/log.h"
#include "vlib/root.h"

int PartitionMdSuperblockZero(const char *szDisk, int number)
{
    if (!szDisk || number < 1) {
        VLOG_ERR("Bad parameters");
        return -1;
    }
    char part[128];
    if (VELMDiskDevicePartitionPathGet(szDisk, number, part, sizeof(part)) < 0)
        return -1;
    std::string prog = vlib::rooted("/sbin/mdadm");
    return velm::RunStatus({prog, "--zero-superblock", vlib::HostPath(part)}) == 0 ? 0 : -1;
}
