/*
 * Tells whether an array is active by opening its device and asking for its array info: 1 when
 * that succeeds, 0 when the request reports it inactive, -1 otherwise.
 */
#include <fcntl.h>

#include "raid_int.hpp"
#include "velm/raid.h"
#include "velm/storage_err.h"
#include "vlib/error.h"
#include "vlib/log.h"
#include "vlib/root.h"

int VELMRaidIsDetected(const char *szPath)
{
    if (!szPath) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    velm::RaidFd fd(open(vlib::HostPath(szPath).c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.fd < 0) {
        VLOG(LOG_DEBUG, "Failed to open %s, errno=%m", szPath);
        VLIB_ERR(VLIB_ERR_OPEN);
        return -1;
    }
    mdu_array_info_t info;
    if (VELMRaidIoctlInfo(fd.fd, &info) == 0)
        return 1;
    // Relies on the error code the failed request just set, so no call may come in between.
    if (VLIBCErrGet() == VELM_ERR_MD_INACTIVE)
        return 0;
    VLOG(LOG_DEBUG, "Failed to ioctl %s, errno=0X%X", szPath, VLIBCErrGet());
    return -1;
}
