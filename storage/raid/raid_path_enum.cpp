/*
 * Collects the /dev/mdN paths of active arrays by walking the md entries of /sys/block and asking
 * each device in turn. Paths go onto the caller's existing list, and those pushed before a failure
 * are not taken back.
 */
#include <errno.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "raid_int.hpp"
#include "velm/raid.h"
#include "velm/storage_err.h"
#include "vlib/error.h"
#include "vlib/log.h"
#include "vlib/root.h"

int VELMRaidPathEnum(PVLIB_SZLIST *ppList)
{
    if (!ppList || !*ppList) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    const std::string dir = vlib::rooted("/sys/block");
    std::vector<std::string> names;
    // A missing /sys/block is no failure here: no names come back and the result is 0.
    if (!velm::RaidListNames(dir, "md", names)) {
        VLOG(LOG_DEBUG, "failed to glob '%s/md*', errno=%m", dir.c_str());
        VLIB_ERR(VELM_ERR_MD_REQUEST);
        return -1;
    }
    for (const std::string &name : names) {
        std::string path = "/dev/" + name;
        int num;
        // Names that begin with md but do not end in digits alone, such as md_d0, are skipped.
        if (!velm::RaidPathNumber(path.c_str(), num)) {
            VLOG(LOG_DEBUG, "Failed to parse raid path %s/%s, errno=%m", dir.c_str(), name.c_str());
            continue;
        }
        // An array that cannot be asked is not taken for one that is not active, unless its
        // device is not there at all.
        int detected = VELMRaidIsDetected(path.c_str());
        struct stat st;
        // The lstat runs only after a failed query, and only its ENOENT excuses the entry;
        // otherwise the enumeration ends, so that a partial list does not pass for a full one.
        if (detected < 0 && lstat(vlib::HostPath(path).c_str(), &st) != 0 && errno == ENOENT)
            continue;
        if (detected < 0) {
            VLOG_ERR("Failed to ask %s whether it is active [0x%04X]", path.c_str(), VLIBCErrGet());
            return -1;
        }
        if (detected == 0)
            continue;
        if (VLIBCSzListPush(ppList, path.c_str()) < 0) {
            VLIB_ERR(VLIB_ERR_NO_MEMORY);
            return -1;
        }
    }
    return 0;
}
