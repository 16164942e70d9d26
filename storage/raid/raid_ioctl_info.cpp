/*
 * Fills the caller's array info through the shared md request helper, refusing a null target
 * first.
 */
#include "platform/md.h"
#include "raid_int.hpp"
#include "velm/raid.h"
#include "vlib/error.h"

int VELMRaidIoctlInfo(int fd, mdu_array_info_t *pInfo)
{
    if (!pInfo) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    return velm::RaidMdRequest(fd, GET_ARRAY_INFO, pInfo, "raid info");
}
