#include <errno.h>
#include <string.h>

#include <string>
#include <vector>

#include "partition_int.hpp"
#include "raid/raid_int.hpp"
#include "velm/extdisk.h"
#include "velm/partition.h"
#include "vlib/error.h"
#include "vlib/log.h"
#include "vlib/root.h"
#include "vlib/velminfo.h"

namespace {

// The member names of md0 ("sda1" of dev-sda1); false on a listing error (one that fails
// part way too) other than md0 having no member folder at all.
bool Md0Members(std::vector<std::string> &names)
{
    std::vector<std::string> entries;
    if (!velm::RaidListNames(vlib::rooted("/sys/block/md0/md"), "dev-", entries))
        return false;
    for (const std::string &entry : entries)
        names.push_back(entry.substr(entry.rfind('-') + 1));
    return true;
}

// The version of the first system disk among md0's members. -1 when none gives one and a
// member's disk could not be listed: the default layout guessed past it would be wrong.
int FromMembers(const std::vector<std::string> &names)
{
    bool failed = false;
    for (std::string name : names) {
        if (name.empty())
            continue;
        name.pop_back();
        int version = 0;
        int rc = VELMPartitionCheckLayout(("/dev/" + name).c_str(), PARTITION_KIND_RAID, &version);
        if (rc == 1 && version != 0)
            return version;
        failed = failed || rc < 0;
    }
    if (failed)
        VLIB_ERR(VLIB_ERR_CHILD);
    return failed ? -1 : 0;
}

// The version of the first internal disk of a system layout; on a model with RAID only a
// disk whose data partition belongs to a data array (numbered 99 or less) counts. -1 when a
// disk cannot be examined and none counts: a layout guessed past it would partition new
// disks wrongly.
int FromInternalDisks()
{
    char list[1024] = "";
    if (VELMExternalDiskPortEnumSimple(DISK_PORT_TYPE_INTERNAL, list, sizeof(list)) < 0) {
        VLOG_ERR("Failed to list the internal disks [0x%04X]", VLIBCErrGet());
        return -1;
    }
    bool raid = VLIBCConfSupportRaid();
    int kind = velm::PartitionModelKind();
    bool failed = false;
    for (char *save = nullptr, *name = strtok_r(list, " ", &save); name;
         name = strtok_r(nullptr, " ", &save)) {
        std::string disk = "/dev/" + std::string(name);
        int version = 0;
        int rc = VELMPartitionCheckLayout(disk.c_str(), kind, &version);
        failed = failed || rc < 0;
        if (rc != 1)
            continue;
        if (!raid)
            return version;
        int md = -1;
        int used = VELMRaidDiskIsUsedByRaid(disk.c_str(), &md);
        if (used < 0) {
            VLOG_ERR("Failed to tell whether %s belongs to an array", disk.c_str());
            return -1;
        }
        if (used == 1 && md <= 99)
            return version;
    }
    if (failed)
        VLIB_ERR(VLIB_ERR_CHILD);
    return failed ? -1 : 0;
}

}  // namespace

int VELMPartitionVersionGet(int *pVersion)
{
    if (!pVersion)
        return -1;
    try {
        std::vector<std::string> members;
        if (!Md0Members(members)) {
            VLOG_ERR("Failed to list md0 members, errno=%m");
            return -1;
        }
        int version = members.empty() ? FromInternalDisks() : FromMembers(members);
        if (version < 0)
            return -1;
        *pVersion = version == 0 ? 7 : version;
        return 0;
    } catch (const std::bad_alloc &) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return -1;
    }
}
