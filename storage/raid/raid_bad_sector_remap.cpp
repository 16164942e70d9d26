/*
 * Switches an md array's auto_remap entry in sysfs on or off by writing "1" or "0" to it. The
 * entry is found from the number in the device path.
 */
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "raid_int.hpp"
#include "velm/raid.h"
#include "velm/storage_err.h"
#include "vlib/error.h"
#include "vlib/log.h"

int VELMRaidBadSectorRemap(const char *szPath, int enable)
{
    int num;
    if (!velm::RaidPathNumber(szPath, num)) {
        VLOG_ERR("invalide path %s, errno=%m", szPath ? szPath : "(null)");
        VLIB_ERR(VELM_ERR_MD_PATH);
        return -1;
    }
    const std::string entry = velm::RaidSysfsPath(num, "auto_remap");
    const char *value = enable ? "1\n" : "0\n";
    // The kernel's entry exists while the array does: never create one.
    velm::RaidFd fd(open(entry.c_str(), O_WRONLY | O_CLOEXEC));
    // A failed open leaves n at -1, so the one test below covers a failed open, a failed write and
    // a short write. The descriptor then tells which error code to set.
    ssize_t n = fd.fd >= 0 ? write(fd.fd, value, 2) : -1;
    if (n != 2) {
        VLOG_ERR("failed to %s, errno=0x%X", ("write " + std::string(value, 1) + " to " + entry).c_str(), errno);
        VLIB_ERR(fd.fd < 0 ? VLIB_ERR_OPEN : VLIB_ERR_WRITE);
        return -1;
    }
    return 0;
}
