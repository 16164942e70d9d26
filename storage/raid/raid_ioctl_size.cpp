/*
 * Reads the array's size in bytes into a local first, so a failed request leaves the caller's
 * value untouched.
 */
#include "platform/md.h"
#include "raid_int.hpp"
#include "velm/raid.h"
#include "vlib/error.h"

int VELMRaidIoctlSize(int fd, uint64_t *pullSize)
{
    if (!pullSize) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    uint64_t bytes = 0;
    if (velm::RaidMdRequest(fd, BLKGETSIZE64, &bytes, "raid size") != 0)
        return -1;
    *pullSize = bytes;
    return 0;
}
