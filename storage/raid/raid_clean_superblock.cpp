#include <stdio.h>
#include <string.h>

#include <string>

#include "raid_int.hpp"
#include "storage_int.hpp"
#include "velm/extdisk.h"
#include "velm/raid.h"
#include "vlib/error.h"
#include "vlib/log.h"
#include "vlib/root.h"

namespace {

// The "sd" name of a /proc/partitions line ("   8   19  976762584 sdb3"), or "".
std::string PartitionName(const char *line)
{
    const char *sd = strstr(line, "sd");
    if (!sd)
        return "";
    size_t len = strspn(sd, "abcdefghijklmnopqrstuvwxyz0123456789");
    // The name ends the line: anything else after it is no partition name.
    if (len == 0 || strspn(sd + len, " \t\r\n") != strlen(sd + len))
        return "";
    return std::string(sd, len);
}

// Disks that can be unplugged and carried elsewhere: a copy of a member disk plugged in
// there belongs to another system and must keep its super block.
bool Removable(const std::string &name)
{
    int type = VELMExternalDiskPortCheck(name.c_str());
    return type == DISK_PORT_TYPE_USB || type == DISK_PORT_TYPE_ESATA;
}

}  // namespace

bool velm::RaidSuperblocksClean(const RAID_INFO *pInfo, const char *szUUID)
{
    if (!pInfo || !szUUID || !*szUUID) {
        VLOG_ERR("Bad parameters");
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return false;
    }
    FILE *fp = fopen(vlib::rooted("/proc/partitions").c_str(), "re");
    if (!fp) {
        VLOG_ERR("Failed to do '%s'", "read /proc/partitions");
        VLIB_ERR(VLIB_ERR_OPEN);
        return false;
    }
    velm::FirstError failed;
    char line[256];
    while (fgets(line, sizeof(line), fp)) {
        if (!strchr(line, '\n'))
            continue;
        std::string name = PartitionName(line);
        if (name.empty() || Removable(name))
            continue;
        std::string dev = "/dev/" + name;
        RAID_SUPERBLOCK sb;
        memset(&sb, 0, sizeof(sb));
        int got = VELMRaidSuperblockGet(dev.c_str(), &sb);
        if (got < 0) {
            // A member whose super block cannot be read may keep the array's UUID.
            VLOG_ERR("Failed to examine '%s'", dev.c_str());
            failed.Keep();
            continue;
        }
        if (got != 1 || strcmp(sb.szUUID, szUUID) != 0)
            continue;
        if (RaidZeroSuperblock(dev.c_str()) != 0) {
            VLOG_ERR("Failed to clean suerblock of '%s'", dev.c_str());
            failed.Keep();
            break;
        }
        VLOG_ERR("[Info] Clean RAID superblock on '%s'", dev.c_str());
    }
    if (ferror(fp)) {
        VLIB_ERR(VLIB_ERR_READ);
        failed.Keep();
    }
    fclose(fp);
    if (!failed.Kept())
        return true;
    failed.Report();
    return false;
}

void VELMRaidCleanSuperblock(const RAID_INFO *pInfo, const char *szUUID)
{
    velm::RaidSuperblocksClean(pInfo, szUUID);
}
