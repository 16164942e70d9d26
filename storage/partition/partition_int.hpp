// Helpers shared by the partition functions.
#ifndef VELM_PARTITION_INT_HPP
#define VELM_PARTITION_INT_HPP

#include <string>
#include <vector>

namespace velm {

/* The rooted device path of a disk given as "sdb" or "/dev/sdb". */
std::string PartitionDiskArg(const char *szDisk);
/* The disk's name without "/dev/". */
std::string PartitionDiskName(const char *szDisk);

/* Runs /sbin/sfdisk with the arguments, its output on the null device (or on fdOut).
 * The exit status, -1 when it could not be run. */
int PartitionSfdisk(const std::vector<std::string> &args, int fdOut = -1);
/* The command as one line for the log. */
std::string PartitionSfdiskText(const std::vector<std::string> &args);

/* The type option "-t<type in hexadecimal>". */
std::string PartitionTypeArg(unsigned type);

/* The layout kind of the model: 1 (all RAID members) when it supports RAID, else 0. */
int PartitionModelKind();
/* The model's built-in storage flag. */
int PartitionModelBuildin();

}  // namespace velm

#endif
