/*
 * Resolves disk names and builds and runs the sfdisk commands the other partition functions share.
 * A disk name loses its "/dev/" first and gets it back afterwards, so "sdb" and "/dev/sdb" lead to
 * the same device path. The model's flags pick the kind of layout.
 */
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "partition_int.hpp"
#include "storage_int.hpp"
#include "velm/partition.h"
#include "vlib/root.h"
#include "vlib/velminfo.h"

std::string velm::PartitionDiskName(const char *szDisk)
{
    return strncmp(szDisk, "/dev/", 5) == 0 ? szDisk + 5 : szDisk;
}

std::string velm::PartitionDiskArg(const char *szDisk)
{
    return vlib::rooted("/dev/" + PartitionDiskName(szDisk));
}

int velm::PartitionSfdisk(const std::vector<std::string> &args, int fdOut)
{
    std::vector<std::string> argv{vlib::rooted("/sbin/sfdisk")};
    argv.insert(argv.end(), args.begin(), args.end());
    return velm::RunStatus(argv, fdOut);
}

std::string velm::PartitionSfdiskText(const std::vector<std::string> &args)
{
    // Leaves out the root prefix that PartitionSfdisk adds and quotes nothing, so the text is for
    // logs, not for running.
    std::string text = "/sbin/sfdisk";
    for (const std::string &a : args)
        text += " " + a;
    return text;
}

int velm::PartitionModelKind()
{
    return VLIBCConfSupportRaid() ? PARTITION_KIND_RAID : PARTITION_KIND_PLAIN;
}

int velm::PartitionModelBuildin()
{
    return VLIBCConfSupportCheck("support_buildin_storage") ? 1 : 0;
}

std::string velm::PartitionTypeArg(unsigned type)
{
    char text[16];
    snprintf(text, sizeof(text), "-t%x", type);
    return text;
}
