/*
 * Runs mdadm with --zero-superblock on one device and reports an unsuccessful run as
 * VLIB_ERR_CHILD with a result of -1.
 */
#include "raid_int.hpp"
#include "velm/raid.h"
#include "vlib/error.h"
#include "vlib/log.h"

int RaidZeroSuperblock(const char *szDevPath)
{
    if (!szDevPath) {
        VLOG_ERR("Bad parameters");
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    if (!velm::RaidMdadm({"--zero-superblock", szDevPath}).Ok()) {
        VLOG_ERR("Failed to zero RAID superblock '%s'", szDevPath);
        VLIB_ERR(VLIB_ERR_CHILD);
        return -1;
    }
    return 0;
}
